#!/usr/bin/env bash
# The systemd units of systemd/, without a running systemd:
#   systemd_units_test.sh verify UNITS KESTRON
#       systemd-analyze verify passes the three units of an instance, with
#       ExecStart naming the built KESTRON, and finds nothing to say of them;
#   systemd_units_test.sh glob UNITS
#       the path unit's glob (and the service's condition, the same glob)
#       matches a job control file in any letter case and nothing else;
#   systemd_units_test.sh run UNITS CHECKER BINDIR EXAMPLES
#       the service's command line, its %f and %i filled in as systemd
#       does for the instance of a copy of the example board, with CHECKER
#       in place of /usr/bin/kestron and systemd's bare environment (BINDIR,
#       where kestron-extract is, on its PATH), takes the job waiting there
#       and ends by itself.
# Exit status 77 (skipped) when a systemd tool the check needs is missing.
set -euo pipefail
mode=$1 units=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestron-units-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
need() {
  command -v "$1" >/dev/null || { echo "$1 is missing: skipped"; exit 77; }
}
# The value of the setting $2 in the unit file $1, which must set it once.
setting() {
  local values
  values=$(sed -n "s/^$2=//p" "$1")
  [ -n "$values" ] && [ "$(wc -l <<<"$values")" -eq 1 ] ||
    fail "$1 does not set $2 once"
  echo "$values"
}
# $2 with what systemd puts for instance $1 in place of %i (the instance),
# %f (the path it stands for) and %% (a percent sign).
fill() {
  local instance=$1 text=$2 out="" path
  path=$(systemd-escape --unescape --path "$instance")
  while [[ $text == *%* ]]; do
    out+=${text%%\%*}
    text=${text#*%}
    case "${text:0:1}" in
      i) out+=$instance ;;
      f) out+=$path ;;
      %) out+=% ;;
      *) fail "a %-sequence this test does not fill in: %${text:0:1}" ;;
    esac
    text=${text:1}
  done
  echo "$out$text"
}

case "$mode" in
verify)
  need systemd-analyze
  need systemd-escape
  checker=$3
  mkdir "$scratch/units" "$scratch/work"
  for unit in "$units"/kestron@.*; do
    sed "s|^ExecStart=/usr/bin/kestron |ExecStart=$checker |" "$unit" \
      >"$scratch/units/${unit##*/}"
  done
  grep -q "^ExecStart=$checker " "$scratch/units/kestron@.service" ||
    fail "the service does not start /usr/bin/kestron"
  instance=$(systemd-escape --path "$scratch/work")
  # The manual page is checked where it is installed (scripts/test-packages).
  # A word on the machine's own units, which these depend on, is no fault
  # of theirs.
  out=$(systemd-analyze verify --recursive-errors=no --man=no \
          "$scratch/units/kestron@$instance".{service,path,timer} 2>&1) ||
    fail "systemd-analyze verify: $out"
  ! grep -qi kestron <<<"$out" || fail "systemd-analyze verify says: $out"
  echo "systemd-analyze verify: kestron@$instance.service, .path and .timer${out:+ (on other units: $out)}"
  ;;

glob)
  glob=$(setting "$units/kestron@.path" PathExistsGlob)
  [ "$(setting "$units/kestron@.service" ConditionPathExistsGlob)" = "$glob" ] ||
    fail "the service's condition is not the path unit's glob"
  [[ $glob == %f/* ]] || fail "the glob is not in the work directory: $glob"
  # One name at a time in an empty work directory; bash matches a pattern
  # of brackets and stars as glob(3) does.
  for name in INFO.1 info.2 Info.12 iNfO.250; do
    rm -rf "$scratch/work"; mkdir "$scratch/work"; : >"$scratch/work/$name"
    [ -n "$(compgen -G "$scratch/work/${glob#%f/}")" ] ||
      fail "$glob does not match $name"
  done
  for name in INFO INFO1 XINFO.1 INF.1 FILE1.1 wait.dat kestron.cfg \
              .kestron-submit-7-1 .INFO.1; do
    rm -rf "$scratch/work"; mkdir "$scratch/work"; : >"$scratch/work/$name"
    [ -z "$(compgen -G "$scratch/work/${glob#%f/}")" ] ||
      fail "$glob matches $name"
  done
  echo "$glob: job control files in any letter case, nothing else"
  ;;

run)
  need systemd-escape
  checker=$3 bindir=$4 examples=$5
  # A dash in the directory's name, which the instance escapes.
  board="$scratch/the-board"
  cp -r "$examples/board" "$board"
  work="$board/work"
  printf 'JOHN DOE\r\n1\r\n1\r\n' >"$work/info.1"
  printf 'DONE 1 %s %s %s GAME.ZIP 488 12-22-26 ZIP\r\n' "$board/upload/GAME.ZIP" \
    "$board/files/GAME.ZIP" "$board/files/DIR1" >"$work/FILE1.1"
  instance=$(systemd-escape --path "$work")
  [[ $instance == *'\x2d'* ]] || fail "the instance $instance escapes no dash"
  service="$units/kestron@.service"
  # systemd splits the command line into words first, then fills in each.
  read -r -a words <<<"$(setting "$service" ExecStart)"
  [ "${words[0]}" = /usr/bin/kestron ] || fail "the service starts ${words[0]}"
  command=("$checker")
  for word in "${words[@]:1}"; do command+=("$(fill "$instance" "$word")"); done
  directory=$(fill "$instance" "$(setting "$service" WorkingDirectory)")
  [ "$directory" = "$work" ] || fail "the service runs in $directory"
  # systemd's environment for a service: PATH alone. The example's batch
  # finds kestron-extract there, as it finds the installed one in /usr/bin.
  status=0
  (cd "$directory" &&
   exec env -i PATH="$bindir:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin" \
     timeout 60 "${command[@]}" </dev/null 2>"$scratch/errors") || status=$?
  [ "$status" -eq 0 ] || fail "${command[*]} ended with status $status: $(cat "$scratch/errors")"
  # Standard error, which the journal takes, holds the log's lines and
  # nothing else.
  tr -d '\r' <"$work/kestron.log" | cmp -s - "$scratch/errors" ||
    fail "standard error is not the log: $(cat "$scratch/errors")"
  grep -q "GAME.ZIP moved to $board/files/GAME.ZIP" "$scratch/errors" ||
    fail "the log does not tell the move: $(cat "$scratch/errors")"
  for taken in info.1 FILE1.1 wait.dat; do
    [ ! -e "$work/$taken" ] || fail "$taken is still in the work directory"
  done
  [ -f "$board/files/GAME.ZIP" ] || fail "the upload was not moved"
  grep -q "SPACE MINER v2.1" "$board/files/DIR1" || fail "no entry in the listing"
  echo "ExecStart of kestron@$instance.service took the job: ${command[*]}"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
