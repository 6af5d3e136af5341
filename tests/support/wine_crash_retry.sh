#!/usr/bin/env bash
# Runs a Windows test program under Wine, and runs it again when Wine
# itself crashed, naming the retry on standard error:
#   tests/support/wine_crash_retry.sh WINE PROGRAM [ARGUMENT...]
# Wine crashes so now and then as a process ends while another of its
# threads still waits (GoogleTest leaves one such thread for each thread
# that used SCOPED_TRACE): the wine process then dies of SIGSEGV (status
# 139). A fault of the program never ends it so: Wine turns that into an
# unhandled exception (status 5, from c0000005). A run whose output names a
# failed test is never run again, whatever its status.
set -uo pipefail
wine=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" | tee "$output"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 139 ] || grep -q '^\[  FAILED  \]' "$output"; then
    exit "$status"
  fi
  echo "wine_crash_retry: Wine crashed (SIGSEGV) running $*: run $attempt of 3 not counted, running it again" >&2
done
exit "$status"
