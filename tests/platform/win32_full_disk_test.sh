#!/usr/bin/env bash
# The Windows platform's move to another volume when the disk fills up
# part-way, under Wine: the upload on one Unix file system, the file area
# on another (/dev/shm), and every file limited to 256 KiB, so that the
# copy's writes fail beyond that as on a full disk (a file size limit needs
# no privileges, unlike mounting a small file system).
#   win32_full_disk_test.sh WINE KESTRON_TESTS_EXE
set -euo pipefail
wine=$1 tests=$2
uploads=$(mktemp -d)
area=$(mktemp -d /dev/shm/kestron-area-XXXXXX)
trap 'rm -rf "$uploads" "$area"' EXIT
if [ "$(stat -c %d "$uploads")" = "$(stat -c %d "$area")" ]; then
  echo "no second file system at /dev/shm"
  exit 77
fi
head -c 1048576 /dev/urandom >"$uploads/GAME.ZIP"
windows() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
# The file area on a drive of its own where Wine has one for /dev/shm (the
# Windows 95 family's way moves across drives only), else through Z:.
area_path=$(windows "$area")
if [ "$(readlink "${WINEPREFIX:-}/dosdevices/s:" 2>/dev/null)" = /dev/shm ]; then
  area_path="S:\\${area#/dev/shm/}"
fi
case_name=Lookups/Win32PlatformTest.MoveToAFullDiskLeavesTheUploadWholeAndNoCopy
# Beyond the limit a write fails; the signal it also raises is ignored.
out=$(trap '' XFSZ
      ulimit -f 256
      KESTRON_FULL_DISK_UPLOAD=$(windows "$uploads/GAME.ZIP") \
      KESTRON_FULL_DISK_AREA=$area_path \
        "$wine" "$tests" --gtest_filter="$case_name/*" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
# With the NT family's calls and without them.
for variant in NtCalls WithoutNtCalls; do
  grep -qF "[       OK ] $case_name/$variant" <<<"$out"
done
