#!/usr/bin/env bash
# Instructions of one chat turn in user space, by callgrind: each program of
# BUILD-FOLDER (the bench preset's) fed LINES chat lines, less the same start
# without them, over LINES. The game, its floor loop and its reference loop,
# on run.sh's chat line. Needs valgrind.
#
#   bench/turn_instructions.sh [build-folder [lines]]    (defaults: build-bench, 20000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
lines=${2:-20000}
fail() { echo "turn_instructions.sh: $*" >&2; exit 2; }
command -v valgrind >/dev/null || fail "valgrind is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/gloam-instructions-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/gloamspirewarrens" </dev/null >/dev/null  # writes the data files
printf '3\n' >menu.txt
awk -v n="$lines" 'BEGIN { print 3; for (i = 1; i <= n; i++) printf "well met, traveller %d, the fog lies thick on the Forest\n", i }' >turns.txt

# collected PROGRAM INPUT: the instructions callgrind counted in one run.
collected() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" >/dev/null 2>callgrind.log ||
    { cat callgrind.log >&2; fail "valgrind failed on $1"; }
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' callgrind.log
}

for program in gloamspirewarrens floor_loop reference_loop; do
  [ -x "$build/$program" ] || fail "$build/$program is missing; build the bench preset first"
  with=$(collected "$build/$program" turns.txt)
  without=$(collected "$build/$program" menu.txt)
  awk -v p="$program" -v a="$with" -v b="$without" -v n="$lines" \
    'BEGIN { printf "%-18s %.0f instructions a turn\n", p, (a - b) / n }'
done
