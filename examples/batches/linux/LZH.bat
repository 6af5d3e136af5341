# Check batch for LZH uploads. $1 is the upload, $2 the node work directory
# (it ends with a slash). kestron-extract tests the whole archive, leaves
# corrupt.dat there when it is damaged, and otherwise writes its FILE_ID.DIZ
# (or DESC.SDI), whatever its letter case, as file_id.diz, and nothing else.
# A name that begins with "-" goes on as ./NAME, so that no command takes it
# for an option.
case $1 in -*) set -- "./$1" "$2" ;; esac
# The virus scan first (scan.sh, beside this batch; see there): an infected
# upload leaves infected.dat and ends the batch; one not scanned leaves
# unscanned.dat. A batch run by hand as "sh LZH.bat ..." has no folder in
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
# Status 0 when the archive was checked, damaged (1) or sound (0, 2: with
# or without a description); when it could not be, a line that says why
# and status 127 (no kestron-extract, as the shell's "not found") or 3.
command -v kestron-extract >/dev/null 2>&1 || {
  echo "kestron-extract not found on PATH"
  exit 127
}
kestron-extract "$1" "$2"
status=$?
case $status in 0 | 1 | 2) exit 0 ;; esac
echo "kestron-extract could not check the archive (status $status)"
exit 3
