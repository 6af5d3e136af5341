# Check batch for ZIP uploads. $1 is the upload, $2 the node work directory
# (it ends with a slash). kestron-extract tests the whole archive, leaves
# corrupt.dat there when it is damaged, and otherwise writes its FILE_ID.DIZ
# (or DESC.SDI), whatever its letter case, as file_id.diz, and nothing else.
kestron-extract "$1" "$2"
