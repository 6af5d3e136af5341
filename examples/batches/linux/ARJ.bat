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
# upload leaves infected.dat and ends the batch. A batch run by hand as
# "sh ARJ.bat ..." has no folder in $0: it is then the current one.
case $0 in */*) dir=${0%/*} ;; *) dir=. ;; esac
scan=$dir/scan.sh
if [ -f "$scan" ]; then . "$scan"; else echo "scan: no $scan: nothing scanned"; fi
arj t -y "$1" >/dev/null 2>&1 </dev/null || { rm -f "${2}corrupt.dat"; : > "${2}corrupt.dat"; exit 1; }
name=$(arj l -y "$1" 2>/dev/null </dev/null |
  awk '/^------------ /{inside = !inside; next}
       inside && toupper($1) == "FILE_ID.DIZ" && $7 ~ /^-/ {print $1; exit}')
[ -n "$name" ] || exit 0
work=$(mktemp -d "${2}.arj-XXXXXX") || exit 1
arj e -y "$1" "$work/" "$name" >/dev/null 2>&1 </dev/null
if [ -f "$work/$name" ] && [ ! -L "$work/$name" ]; then
  rm -f "${2}file_id.diz"
  mv "$work/$name" "${2}file_id.diz"
fi
rm -rf "$work"
exit 0
