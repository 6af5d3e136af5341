# Check batch for ZIP uploads. $1 is the upload, $2 the node work directory
# (it ends with a slash). kestron-extract tests the whole archive, leaves
# corrupt.dat there when it is damaged, and otherwise writes its FILE_ID.DIZ
# (or DESC.SDI), whatever its letter case, as file_id.diz, and nothing else.
# A name that begins with "-" goes on as ./NAME, so that no command takes it
# for an option.
case $1 in -*) set -- "./$1" "$2" ;; esac
# The virus scan first (scan.sh, beside this batch; see there): an infected
# upload leaves infected.dat and ends the batch. A batch run by hand as
# "sh ZIP.bat ..." has no folder in $0: it is then the current one.
case $0 in */*) dir=${0%/*} ;; *) dir=. ;; esac
scan=$dir/scan.sh
if [ -f "$scan" ]; then . "$scan"; else echo "scan: no $scan: nothing scanned"; fi
kestron-extract "$1" "$2"
