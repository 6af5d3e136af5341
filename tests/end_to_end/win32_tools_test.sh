#!/usr/bin/env bash
# The sysop's tools of the Windows zip under Wine, from the unpacked zip,
# with the tests' stand-in TAR.EXE on the PATH (Wine has none):
#   win32_tools_test.sh readme WINE ZIP HELPER
#       runs the zip's README.TXT's first steps as it writes them (its lines after
#       "C:\KESTRON>", a line ending in ^ going on on the next) in
#       C:\KESTRON, and sees what README says they do: the doctor finds no
#       problem, kestron-submit.exe --wait lists the sample upload with its
#       description, the second hand-over is held as a duplicate,
#       kestron-held.exe lists it and releases it as GAME2.ZIP; and a
#       checker that cannot be started (--checker) is told at once;
#   win32_tools_test.sh blanks WINE ZIP HELPER
#       a board whose paths hold blanks: kestron-submit.exe hands an upload
#       over by its short names, without --wait (its detached watcher starts
#       the checker), and refuses, with status 2 and nothing written, a
#       listing whose own name has a blank and that is not there yet, so
#       that no short name exists for it; kestron-doctor.exe --try runs the
#       check batch on the sample upload there and deletes its private
#       folder.
# Needs WINEPREFIX (the Windows suite's session sets it); 77 (skipped)
# without it.
set -euo pipefail
mode=$1 wine=$2 zip=$3 helper=$4
[ -n "${WINEPREFIX:-}" ] || { echo "no WINEPREFIX: skipped"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
drive_c=$WINEPREFIX/drive_c
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestron-tools-XXXXXX")
work=""
# A checker still waiting for work (it ends 50 s after its last job) goes
# before its directory does.
finish() {
  if [ -n "$work" ]; then
    for _ in $(seq 1200); do [ -e "$work/wait.dat" ] || break; sleep 0.1; done
  fi
  rm -rf "$scratch" "${top:-}"
}
trap finish EXIT
mkdir "$scratch/bin" "$scratch/zip"
cp "$helper" "$scratch/bin/TAR.EXE"
export WINEPATH
WINEPATH=$("$wine" winepath -w "$scratch/bin" 2>/dev/null | tr -d '\r')
unzip -q "$zip" -d "$scratch/zip"

# Runs the batch $1, whose lines each show their exit status ("status N"),
# and prints what they wrote. The batch's own status is its last step's,
# which those lines tell.
run_steps() {
  local batch=$1
  (cd "$(dirname "$batch")" &&
   "$wine" cmd /c "$("$wine" winepath -w "$batch" 2>/dev/null | tr -d '\r')" 2>&1 ||
     true) | tr -d '\r'
}

case $mode in
readme)
  top=$drive_c/KESTRON
  rm -rf "$top"
  mv "$scratch/zip"/kestron-*/ "$top"
  readme=$top/README.TXT
  work=$top/BOARD/WORK
  # The steps: each line after the prompt, and the lines it goes on on
  # (cmd.exe joins a line ending in ^ with the next), each command followed
  # by a line that shows its exit status.
  tr -d '\r' <"$readme" | awk '
    go || /^  C:\\KESTRON> / {
      line = $0
      if (!go) sub(/^  C:\\KESTRON> /, "", line)
      printf "%s\r\n", line
      go = line ~ /\^$/
      if (!go) { printf "echo status %%errorlevel%%\r\n"; ++steps }
    }
    END { exit steps < 5 }' >"$scratch/steps" || fail "README.TXT has too few steps"
  { printf '@echo off\r\n'; cat "$scratch/steps"; } >"$top/steps.bat"
  out=$(run_steps "$top/steps.bat")
  echo "$out"
  statuses=$(grep '^status ' <<<"$out" | tr '\n' ' ')
  [ "$statuses" = "status 0 status 0 status 0 status 0 status 6 status 0 status 0 " ] ||
    fail "the steps' statuses are $statuses"
  for said in \
      "0 problems found." \
      "kestron-submit: listed BOARD\\UPLOAD\\GAME.ZIP: moved to C:\\KESTRON\\BOARD\\FILES\\GAME.ZIP; unscanned: no scanner: no Microsoft Defender scanner MpCmdRun.exe" \
      "kestron-submit: held BOARD\\UPLOAD\\GAME.ZIP: duplicate name: C:\\KESTRON\\BOARD\\FILES\\GAME.ZIP is there already (in C:\\KESTRON\\BOARD\\WORK\\held\\GAME.ZIP)" \
      "  reason: duplicate name: C:\\KESTRON\\BOARD\\FILES\\GAME.ZIP is there already" \
      "GAME.ZIP released: moved to C:\\KESTRON\\BOARD\\FILES\\GAME2.ZIP, its entry in C:\\KESTRON\\BOARD\\FILES\\DIR1"; do
    grep -qxF -- "$said" <<<"$out" || fail "the steps did not say \"$said\""
  done
  listing=$(tr -d '\r' <"$top/BOARD/FILES/DIR1")
  for name in GAME.ZIP GAME2.ZIP; do
    grep -qE "^$name +[0-9]+  [0-9-]{8}  SPACE MINER v2.1 - mine the asteroid belt" <<<"$listing" ||
      fail "DIR1 has no entry with the description for $name: $listing"
  done
  [ -f "$top/BOARD/FILES/GAME.ZIP" ] && [ -f "$top/BOARD/FILES/GAME2.ZIP" ] ||
    fail "the uploads are not in the file area"
  [ -z "$(ls -A "$work/held")" ] || fail "held still holds: $(ls -A "$work/held")"
  # A checker that cannot be started is told at once, not after the watch.
  cp "$top/BOARD/FILES/GAME.ZIP" "$top/BOARD/UPLOAD/LOST.ZIP"
  printf '%s\r\n' "@echo off" "cd C:\KESTRON" "set KESTRON_SUBMIT_WATCH_SECONDS=5" \
    "KESTRON-SUBMIT.EXE BOARD\WORK --node 2 --uploader SYSOP --listing BOARD\FILES\DIR1 --dest BOARD\FILES --checker C:\NOWHERE\KESTRON.EXE --wait BOARD\UPLOAD\LOST.ZIP" \
    "echo status %errorlevel%" >"$top/lost.bat"
  out=$(run_steps "$top/lost.bat")
  echo "$out"
  grep -qx "status 5" <<<"$out" &&
    grep -qF "kestron-submit: the checker C:\NOWHERE\KESTRON.EXE cannot be started; the job stays in place" <<<"$out" ||
    fail "a checker that cannot start was not told"
  echo "README.TXT's steps: doctor healthy, GAME.ZIP listed, held again, released as GAME2.ZIP"
  ;;
blanks)
  top="$drive_c/Tools Test"
  rm -rf "$top"
  mkdir -p "$top/My Board/Up Load" "$top/My Board/Files Area"
  mv "$scratch/zip"/kestron-*/ "$top/KESTRON"
  work=$top/KESTRON/BOARD/WORK
  cp "$top/KESTRON/BOARD/UPLOAD/GAME.ZIP" "$top/My Board/Up Load/My Game.zip"
  base='C:\Tools Test'
  submit="\"$base\\KESTRON\\KESTRON-SUBMIT.EXE\" \"$base\\KESTRON\\BOARD\\WORK\""
  printf '%s\r\n' "@echo off" \
    "$submit --node 2 --uploader SYSOP --listing \"$base\\My Board\\Files Area\\NEW LIST\" --dest \"$base\\My Board\\Files Area\" \"$base\\My Board\\Up Load\\My Game.zip\"" \
    "echo status %errorlevel%" \
    "$submit --node 2 --uploader SYSOP --listing \"$base\\My Board\\Files Area\\DIR1\" --dest \"$base\\My Board\\Files Area\" \"$base\\My Board\\Up Load\\My Game.zip\"" \
    "echo status %errorlevel%" >"$top/steps.bat"
  out=$(run_steps "$top/steps.bat")
  echo "$out"
  [ "$(grep '^status ' <<<"$out" | tr '\n' ' ')" = "status 2 status 0 " ] ||
    fail "kestron-submit.exe did not refuse, then hand over"
  grep -qF "kestron-submit: a blank in $base\\My Board\\Files Area\\NEW LIST cannot be handed over: the record's words cannot carry it, and the system gives it no short name without blanks" <<<"$out" ||
    fail "the refusal does not say why"
  # The watcher starts the checker, which takes the job.
  for _ in $(seq 1200); do
    [ -n "$(ls "$top/My Board/Files Area" | grep -v '^DIR1$')" ] && [ ! -e "$work/INFO.2" ] && break
    sleep 0.1
  done
  [ ! -e "$work/INFO.2" ] || fail "no checker took the job"
  record=$(ls "$work" | grep -i '^file2\.' || true)
  [ -z "$record" ] || fail "the job's record $record is left"
  moved=$(ls "$top/My Board/Files Area" | grep -v '^DIR1$')
  [[ $moved == *"~"* ]] || fail "the upload was not moved under its short name: $moved"
  [ ! -e "$top/My Board/Up Load/My Game.zip" ] || fail "the upload was not moved"
  line=$(grep -a 'moved to' "$work/kestron.log" | tail -1 | tr -d '\r')
  destination=${line#* moved to }
  destination=${destination%%, entry in *}
  [[ $destination != *" "* && $destination == 'C:\'*'~'*'\'*'~'*'\'*'~'*'\'*'~'* ]] ||
    fail "the record did not name short paths: $line"
  grep -qE "^[A-Z0-9_~]+\.ZIP +[0-9]+ .*SPACE MINER v2.1" <(tr -d '\r' <"$top/My Board/Files Area/DIR1") ||
    fail "no entry for the upload"
  # The doctor tries the batch on a copy in a private folder of its own,
  # which goes afterwards, in a work directory whose path has a blank.
  printf '%s\r\n' "@echo off" \
    "\"$base\\KESTRON\\KESTRON-DOCTOR.EXE\" \"$base\\KESTRON\\BOARD\\WORK\" --try \"$base\\KESTRON\\BOARD\\UPLOAD\\GAME.ZIP\"" \
    "echo status %errorlevel%" >"$top/try.bat"
  out=$(run_steps "$top/try.bat")
  echo "$out"
  # Status 1: the one problem is that no scanner is there (Wine has none).
  grep -qx "status 1" <<<"$out" && grep -qxF "1 problem found." <<<"$out" ||
    fail "the doctor's try did not find the missing scanner alone"
  grep -qE '^  \|GAME\.ZIP +[0-9]+  [0-9-]{8}  SPACE MINER v2\.1' <<<"$out" ||
    fail "the doctor's try gives no entry with the description"
  private=$(sed -n 's/^The private directory \(.*\) is deleted with all in it\.$/\1/p' <<<"$out")
  [ -n "$private" ] || fail "the doctor's private folder was not deleted"
  [ ! -e "$("$wine" winepath -u "$private" 2>/dev/null)" ] || fail "$private is still there"
  echo "a board with blanks: refused without a short name, handed over by short names, tried by the doctor"
  ;;
*)
  fail "no mode $mode"
  ;;
esac
