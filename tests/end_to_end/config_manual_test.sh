#!/usr/bin/env bash
# kestron.cfg(5) as man shows it: its example keeps all 14 lines, the empty
# lines 3 and 4 among them, and each holds what the example board's
# kestron.cfg holds, at several widths of a terminal; its settings lines
# follow, as the file holds them.
#   config_manual_test.sh PAGE CONFIG
# Exit status 77 (skipped) when man is missing.
set -euo pipefail
page=$1 config=$2
command -v man >/dev/null && command -v col >/dev/null || {
  echo "man or col is missing: skipped"; exit 77; }

mapfile -t expected < <(tr -d '\r' <"$config")
[ "${#expected[@]}" -ge 14 ] || { echo "$config has ${#expected[@]} lines, not 14"; exit 1; }
settings=("${expected[@]:14}")
expected=("${expected[@]:0:14}")

failed=0
for width in 60 72 80 100 132; do
  # The example's table: the paragraph after the first one of EXAMPLE.
  mapfile -t rows < <(MANWIDTH=$width MANPAGER=cat man -l "$page" 2>/dev/null | col -bx |
    awk '/^EXAMPLE$/ { inside = 1; next }
         inside && /^[^ ]/ { exit }
         inside && /^ *$/ { blank++; next }
         inside && blank == 1 { print }')
  if [ "${#rows[@]}" -ne 14 ]; then
    echo "width $width: the example shows ${#rows[@]} lines, not 14:"
    printf '  |%s|\n' "${rows[@]}"
    failed=1
    continue
  fi
  # The settings lines: the block after the paragraph that follows the table.
  mapfile -t shown < <(MANWIDTH=$width MANPAGER=cat man -l "$page" 2>/dev/null | col -bx |
    awk '/^EXAMPLE$/ { inside = 1; next }
         inside && /^[^ ]/ { exit }
         inside && /^ *$/ { blank++; next }
         inside && blank == 3 { sub(/^ +/, ""); print }')
  if [ "$(printf '%s\n' "${shown[@]}")" != "$(printf '%s\n' "${settings[@]}")" ]; then
    echo "width $width: the settings lines show"
    printf '  |%s|\n' "${shown[@]}"
    echo "the file holds"
    printf '  |%s|\n' "${settings[@]}"
    failed=1
  fi
  for i in "${!rows[@]}"; do
    n=$((i + 1))
    # The number, then (unless the line is empty) the content after blanks.
    if ! [[ ${rows[$i]} =~ ^\ +$n(\ +(.*))?$ ]] ||
       [ "${BASH_REMATCH[2]}" != "${expected[$i]}" ]; then
      echo "width $width: line $n shows |${rows[$i]}|, the file holds |${expected[$i]}|"
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "kestron.cfg(5): the example shows the 14 lines of $config and its ${#settings[@]} settings lines"
exit "$failed"
