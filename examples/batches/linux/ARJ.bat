# Check batch for ARJ uploads (libarchive does not read ARJ: this one uses
# Debian's arj). $1 is the upload, $2 the node work directory (it ends with a
# slash). A damaged archive leaves corrupt.dat; a sound one gives up its
# top-level FILE_ID.DIZ, whatever its letter case, as file_id.diz, and
# nothing else: it is unpacked alone into a private folder first, and taken
# only when it is a plain file.
# A name that begins with "-" goes on as ./NAME, so that no command takes it
# for an option.
case $1 in -*) set -- "./$1" "$2" ;; esac
# The virus scan first (scan.sh, beside this batch; see there): an infected
# upload leaves infected.dat and ends the batch; one not scanned leaves
# unscanned.dat. A batch run by hand as "sh ARJ.bat ..." has no folder in
# $0: it is then the current one.
case $0 in */*) dir=${0%/*} ;; *) dir=. ;; esac
scan=$dir/scan.sh
if [ -f "$scan" ]; then
  . "$scan"
elif [ "${KESTRON_SCAN:-}" = off ]; then
  echo "scan: off"
else
  echo "scan: no $scan: nothing scanned"
  printf 'no scanner: no %s\n' "$scan" >"${2}unscanned.dat"
fi
# Status 0 when the archive was checked, damaged or sound; when it could
# not be, a line that says why and status 127 (no arj, as the shell's "not
# found") or 3. arj's own statuses: 0 sound,
# 1 a warning, 2 a fatal error, 3 a CRC error, 4 a damaged security
# envelope, 9 not an ARJ archive: the archive's; the others (an upload it
# cannot open, no memory, a full disk, a bad command) are arj's.
command -v arj >/dev/null 2>&1 || {
  echo "arj not found on PATH"
  exit 127
}
arj t -y "$1" >/dev/null 2>&1 </dev/null
status=$?
case $status in
  0) ;;
  1 | 2 | 3 | 4 | 9)
    rm -f "${2}corrupt.dat"
    : >"${2}corrupt.dat"
    exit 0
    ;;
  *)
    echo "arj could not test the archive (status $status)"
    exit 3
    ;;
esac
name=$(arj l -y "$1" 2>/dev/null </dev/null |
  awk '/^------------ /{inside = !inside; next}
       inside && toupper($1) == "FILE_ID.DIZ" && $7 ~ /^-/ {print $1; exit}')
[ -n "$name" ] || exit 0
work=$(mktemp -d "${2}.arj-XXXXXX") || {
  echo "no private folder for arj in the node work directory"
  exit 3
}
arj e -y "$1" "$work/" "$name" >/dev/null 2>&1 </dev/null
if [ -f "$work/$name" ] && [ ! -L "$work/$name" ]; then
  rm -f "${2}file_id.diz"
  mv "$work/$name" "${2}file_id.diz"
fi
rm -rf "$work"
exit 0
