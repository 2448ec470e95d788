#!/usr/bin/env bash
# Runs the bundled example in a fresh temporary folder: the dialogue is
# answered from answers.txt, the console is shown in UTF-8 (INBREED_CONSOLE),
# then the result files.
#   herd.ped    ten animals; 106 is listed before its sire 107, and 901 is a
#               sire that is not listed as an animal (shared by 108 and 109)
#   herd.pairs  two lists: 105 and 110 against 103, 106 and 109
#   answers.txt herd.ped, option 2 (take unlisted common parents into account),
#               form 3 (file order and sorted order), herd.out, relationship
#               coefficients yes, herd.pairs, herd.rel
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-}
if [ -z "$program" ]; then
  for candidate in "$here/../build/inbreed" "$here/../../../../bin/inbreed" "$(command -v inbreed || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then program=$candidate; break; fi
  done
fi
[ -n "$program" ] || { echo "run_example.sh: no inbreed program found; give its path" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/herd.ped" "$here/herd.pairs" "$work/"
cd "$work"
status=0
INBREED_CONSOLE=utf-8 "$program" < "$here/answers.txt" > console.txt || status=$?
echo "--- console (exit status $status) ---"
tr -d '\r' < console.txt
for f in herd.out herd.out.SORT herd.rel; do
  [ -f "$f" ] || continue
  echo "--- $f ---"
  tr -d '\r' < "$f"
done
