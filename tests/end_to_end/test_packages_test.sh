#!/usr/bin/env bash
# scripts/test-packages and scripts/test-installed on a machine that has a
# kestron package of its own: after two runs of the one and a run of the
# other that package is still installed, file for file as it was; nothing
# was ended by its name, and nothing the checks started still runs.
# A machine without a kestron package gets an earlier one made here for the
# time of the test (installing it needs root or sudo; without, the test is
# skipped).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "test-packages test failed: $*" >&2; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
scratch=$(mktemp -d)
earlier=0.0.1~earlier

installed_version() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' kestron 2>/dev/null |
    awk '$1 == "ii" { print $2 }'
}
# The version, and every file of the package with its checksum.
package_state() {
  installed_version
  dpkg-query -L kestron 2>/dev/null | while read -r path; do
    [ ! -f "$path" ] || md5sum "$path"
  done
}
# The processes whose command line names the scratch directory, but this
# script.
leftovers() {
  local cmdline
  for cmdline in /proc/[0-9]*/cmdline; do
    [ "$cmdline" != "/proc/$$/cmdline" ] || continue
    tr '\0' ' ' 2>/dev/null <"$cmdline" | grep -qF "$scratch/tmp" &&
      basename "$(dirname "$cmdline")"
  done || true
}
cleanup() {
  local pid
  for pid in $(leftovers); do kill "$pid" 2>/dev/null || true; done
  if [ "$(installed_version)" = "$earlier" ]; then
    $sudo dpkg -r kestron >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

if [ -z "$(installed_version)" ]; then
  if [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
    echo "test-packages test skipped: installing a package needs root or sudo"
    exit 0
  fi
  mkdir -p "$scratch/earlier/DEBIAN" "$scratch/earlier/usr/share/doc/kestron"
  cat >"$scratch/earlier/DEBIAN/control" <<EOF
Package: kestron
Version: $earlier
Architecture: all
Maintainer: Kestron <sysop@kestron.example.org>
Description: an earlier kestron, installed before the package check
EOF
  echo "installed before the package check" \
    >"$scratch/earlier/usr/share/doc/kestron/EARLIER"
  dpkg-deb --build --root-owner-group "$scratch/earlier" "$scratch/earlier.deb" >/dev/null
  $sudo dpkg -i "$scratch/earlier.deb" >/dev/null
fi
before=$(package_state)

# pkill and killall that only note that they were called.
mkdir -p "$scratch/bin" "$scratch/tmp"
for tool in pkill killall; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/by-name"\nexit 1\n' "$tool" "$scratch" \
    >"$scratch/bin/$tool"
  chmod +x "$scratch/bin/$tool"
done
# A check run with them: afterwards the machine's package is as it was,
# nothing was ended by name, and nothing the check started still runs.
run_check() {
  local what=$1
  shift
  PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" "$@" || fail "$what"
  [ "$(package_state)" = "$before" ] ||
    fail "after $what the machine's kestron package is not as it was"
  [ ! -e "$scratch/by-name" ] || fail "processes ended by name: $(cat "$scratch/by-name")"
  [ -z "$(leftovers)" ] || fail "after $what still running: $(leftovers)"
}
for run in 1 2; do
  run_check "run $run of scripts/test-packages" "$root/scripts/test-packages"
done
run_check "scripts/test-installed" "$root/scripts/test-installed"
echo "test-packages: the machine's kestron package ($(installed_version)) is as it was"
