#!/usr/bin/env bash
# Windows XP is the floor of the shipped programs. Reads the import table
# and the headers of each EXE (objdump -p) and fails when
#   - one imports a function that LIST does not name, or LIST names one
#     that none of them imports (the list is their import tables, whole);
#   - LIST gives any of its functions a first Windows newer than XP;
#   - one is not a stripped 32-bit (i386) program, or its headers ask for a
#     newer Windows than XP (the loader of an older one refuses it).
# Prints each program's table with each function's first Windows.
#   win32_imports_test.sh OBJDUMP LIST EXE...
set -euo pipefail
objdump=$1 list=$2
shift 2
[ "$#" -gt 0 ] || { echo "usage: win32_imports_test.sh OBJDUMP LIST EXE..."; exit 2; }
fail=0
problem() { echo "FAIL: $*"; fail=1; }

# Windows versions in the order they came out.
rank() {
  case $1 in
    95) echo 1 ;; 98) echo 2 ;; ME) echo 3 ;; NT4) echo 4 ;; 2000) echo 5 ;;
    XP) echo 6 ;; Vista) echo 7 ;; 7) echo 8 ;; 8) echo 9 ;; 8.1) echo 10 ;;
    10) echo 11 ;; 11) echo 12 ;; *) echo 99 ;;
  esac
}
floor=$(rank XP)

listed=$(grep -v '^#' "$list" | awk 'NF { print $1, $2 }' | sort -u)
all=""
for exe in "$@"; do
  echo "== $(basename "$exe")"
  dump=$("$objdump" -p "$exe")
  grep -q 'file format pei-i386' <<<"$dump" || problem "$exe is not a 32-bit (i386) program"
  grep -q 'symbols stripped' <<<"$dump" || problem "$exe is not stripped"
  # The loader refuses an image whose subsystem or system version is newer
  # than its own (5.1 is Windows XP).
  for field in OSystem Subsystem; do
    major=$(awk -v f="Major${field}Version" '$1 == f { print $2 }' <<<"$dump")
    minor=$(awk -v f="Minor${field}Version" '$1 == f { print $2 }' <<<"$dump")
    echo "header: ${field} version ${major}.${minor}"
    if [ "$((major * 100 + minor))" -gt 501 ]; then
      problem "the header asks for Windows ${major}.${minor} (${field}), newer than XP"
    fi
  done

  # "DLL function" for every import, sorted.
  imports=$(awk '/DLL Name:/ { dll = $3; next }
                 /^$/ { next }
                 dll && /^\t[0-9a-f]+\t/ { print dll, $NF }' <<<"$dump" | sort -u)
  [ -n "$imports" ] || problem "no import table read from $exe"
  while read -r dll function; do
    [ -n "$dll" ] || continue
    entry=$(grep -v '^#' "$list" | awk -v d="$dll" -v f="$function" '$1 == d && $2 == f')
    if [ -z "$entry" ]; then
      problem "$dll $function is imported by $(basename "$exe") but not on the list"
      continue
    fi
    first=$(awk '{ print $3 }' <<<"$entry")
    printf '%-13s %-30s %s\n' "$dll" "$function" "$first"
    [ "$(rank "$first")" -le "$floor" ] || problem "$dll $function needs Windows $first, newer than XP"
  done <<<"$imports"
  echo "imports of $(basename "$exe"): $(grep -c . <<<"$imports") functions"
  all=$(printf '%s\n%s\n' "$all" "$imports" | grep . | sort -u)
done

while read -r dll function; do
  [ -n "$dll" ] || continue
  grep -qxF "$dll $function" <<<"$all" ||
    problem "$dll $function is on the list but no program imports it"
done <<<"$listed"

[ "$fail" -eq 0 ] && echo "imports: $(grep -c . <<<"$all") functions in all, none newer than Windows XP"
exit "$fail"
