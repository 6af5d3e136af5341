# Check batch for ZIP uploads. $1 is the upload, $2 the node work directory
# (it ends with a slash). A damaged archive leaves corrupt.dat there; a sound
# one gives up its FILE_ID.DIZ, whatever its letter case, and nothing else.
unzip -tqq "$1" >/dev/null 2>&1 || { : > "${2}corrupt.dat"; exit 1; }
unzip -qq -o -j -C "$1" file_id.diz -d "$2" >/dev/null 2>&1
exit 0
