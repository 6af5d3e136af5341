#!/usr/bin/env bash
# The sysop's guide's steps that need neither root nor the network, as the
# guide writes them:
#   sysop_guide_test.sh GUIDE EXAMPLES BINDIR CHECKER
# runs the guide's blocks marked "sh offline-test", in their order, in a
# clean directory: /srv/bbs and /usr/share/kestron there (the latter holding
# EXAMPLES' board and Linux batches as the package installs them), the
# programs of BINDIR first on PATH, and CHECKER (the test build with short
# pauses) the checker that kestron-submit starts. The guide's "runuser -u bbs
# --" is left out: the steps run as the user that runs the tests. Then it
# sees what the guide says they do: the node range set, the upload listed,
# the test signature's upload held and deleted.
# Exit status 77 (skipped) when clamscan or sigtool is missing.
set -euo pipefail
guide=$1 examples=$2 bindir=$(cd "$3" && pwd) checker=$(realpath "$4")
for tool in clamscan sigtool flock; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestron-guide-XXXXXX")
board="$scratch/srv/bbs"
# A checker still waiting for work goes before its directory does.
trap '[ ! -e "$board/work/kestron.lock" ] || flock "$board/work/kestron.lock" true
      rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

share="$scratch/usr/share/kestron"
mkdir -p "$share" "$scratch/srv"
cp -r "$examples/board" "$share/board"
cp -r "$examples/batches/linux" "$share/batches"
steps=$(awk '/^```sh offline-test$/ { on = 1; next } /^```$/ { on = 0 } on' "$guide")
[ -n "$steps" ] || fail "$guide has no blocks marked offline-test"
sed -e "s|/srv/bbs|$board|g" -e "s|/usr/share/kestron|$share|g" \
    -e 's|runuser -u bbs -- ||g' <<<"$steps" >"$scratch/steps.sh"

status=0
(cd "$scratch" &&
 exec env -u KESTRON_SCAN -u KESTRON_CLAMAV_DATABASE PATH="$bindir:$PATH" \
   KESTRON_CHECKER="$checker" bash -euo pipefail "$scratch/steps.sh") \
  >"$scratch/out" 2>&1 || status=$?
out=$(cat "$scratch/out")
[ "$status" -eq 0 ] || fail "the guide's steps ended with status $status: $out"
# What the guide says each step shows, with the scratch paths.
# GAME.ZIP is scanned where clamscan has signatures before step 8 fetches
# them; elsewhere its line says why it was not.
listed="kestron-submit: listed $board/upload/GAME.ZIP: moved to $board/files/GAME.ZIP"
awk -v p="$listed" '$0 == p || index($0, p "; unscanned: ") == 1 { found = 1 }
                    END { exit !found }' <<<"$out" ||
  fail "the steps did not say \"$listed\": $out"
for said in \
    "upload/EVIL.ZIP: Kestron.Test.Harmless.UNOFFICIAL FOUND" \
    "clamscan: status 1" \
    "kestron-submit: held $board/upload/EVIL.ZIP: infected (Kestron.Test.Harmless.UNOFFICIAL) (in $board/work/held/EVIL.ZIP)" \
    "kestron-submit: status 6" \
    "  reason: infected (Kestron.Test.Harmless.UNOFFICIAL)"; do
  grep -qxF -- "$said" <<<"$out" || fail "the steps did not say \"$said\": $out"
done

work="$board/work"
[ "$(head -2 "$work/kestron.cfg")" = $'1\r\n8\r' ] ||
  fail "kestron.cfg does not watch nodes 1 to 8: $(head -2 "$work/kestron.cfg" | od -c)"
for node in 1 2 3 4 5 6 7 8; do
  [ -d "$work/$node" ] || fail "no node work directory $node"
done
for type in ZIP ARJ LZH RAR; do
  [ -f "$work/$type.bat" ] && [ -f "$work/$type.pif" ] || fail "no $type batch and marker"
done
[ -f "$board/files/GAME.ZIP" ] || fail "GAME.ZIP is not in the file area"
grep -q "^GAME.ZIP .*SPACE MINER v2.1" "$board/files/DIR1" || fail "no entry for GAME.ZIP"
! grep -q EVIL "$board/files/DIR1" || fail "the held upload has an entry"
[ ! -e "$board/files/EVIL.ZIP" ] || fail "the held upload reached the file area"
# kestron-held deleted it and its record; the test signature is gone too.
[ -z "$(ls -A "$work/held")" ] || fail "held still holds: $(ls -A "$work/held")"
[ ! -e "$board/kestron-test.hsb" ] || fail "the test signature was not deleted"
echo "the guide's offline steps: nodes 1 to 8, GAME.ZIP listed, EVIL.ZIP held and deleted"
