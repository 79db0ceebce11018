#!/usr/bin/env bash
# The turn of several builds of the game side by side in one run, each
# against the same four-call floor: for judging a change, with the build
# before it and the build after it (each a bench preset build folder).
#
#   bench/compare.sh LABEL=BUILD-FOLDER...
#   BENCH_LINES=200000 BENCH_ROUNDS=9 bench/compare.sh before=/tmp/old/build-bench after=build-bench
#
# Every round times each game and the floor loop (of the first folder) once,
# in turn, on the chat lines and on their input without them, so that load
# from elsewhere on the machine falls on all of them alike. Printed for each
# game: the median over rounds of its microseconds a turn and of its ratio to
# the floor's throughput within the same round.
set -euo pipefail

# shellcheck source=bench/quote.sh
source "$(dirname "$0")/quote.sh"
[ $# -ge 1 ] || { echo "usage: bench/compare.sh LABEL=BUILD-FOLDER..." >&2; exit 2; }
lines=${BENCH_LINES:-200000}
rounds=${BENCH_ROUNDS:-9}
fail() { echo "compare.sh: $*" >&2; exit 2; }
command -v hyperfine >/dev/null || fail "hyperfine is not installed"

labels=() games=()
for pair in "$@"; do
  [[ $pair == *=* ]] || fail "$pair is not LABEL=BUILD-FOLDER"
  labels+=("${pair%%=*}")
  games+=("$(cd "${pair#*=}" && pwd)/gloamspirewarrens")
done
floor=$(dirname "${games[0]}")/floor_loop
for program in "${games[@]}" "$floor"; do
  [ -x "$program" ] || fail "$program is missing; build the bench preset first"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/gloam-compare-XXXXXX")
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"
"${games[0]}" </dev/null >/dev/null
printf '3\n' >menu.txt
awk -v n="$lines" 'BEGIN { print 3; for (i = 1; i <= n; i++) printf "well met, traveller %d, the fog lies thick on the Forest\n", i }' >turns.txt

commands=()
for i in "${!games[@]}"; do
  commands+=(-n "${labels[$i]}" "cat turns.txt | $(quote "${games[$i]}")"
    -n "${labels[$i]}-base" "cat menu.txt | $(quote "${games[$i]}")")
done
commands+=(-n floor "cat turns.txt | $(quote "$floor")" -n floor-base "cat menu.txt | $(quote "$floor")")

echo "Timing $lines turns of ${#games[@]} builds and the floor: $rounds rounds ..." >&2
: >times.csv
for ((round = 1; round <= rounds; round++)); do
  hyperfine --style none --shell bash --runs 1 --export-csv round.csv "${commands[@]}" >/dev/null 2>hyperfine.log ||
    { cat hyperfine.log >&2; fail "hyperfine failed"; }
  awk -F, -v r="$round" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") c = i; next } { print r "," $1 "," $c }' \
    round.csv >>times.csv
done

# One row a round and game: microseconds a turn, and the ratio of the
# floor's time a turn to the game's in that round.
awk -F, -v n="$lines" '
  { t[$1, $2] = $3; if ($1 > last) last = $1 }
  END {
    for (r = 1; r <= last; r++) {
      floor = (t[r, "floor"] - t[r, "floor-base"]) / n
      for (key in t) {
        split(key, k, SUBSEP)
        if (k[1] != r || k[2] == "floor" || k[2] ~ /-base$/) continue
        us = (t[key] - t[r, k[2] "-base"]) / n
        printf "%s %.4f %.4f\n", k[2], us * 1e6, floor / us
      }
      printf "floor %.4f 1\n", floor * 1e6
    }
  }' times.csv >rows.txt

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-12s %12s %16s %s\n' build "us a turn" "game / floor" "(ratio's range over rounds)"
for label in "${labels[@]}" floor; do
  us=$(awk -v l="$label" '$1 == l { print $2 }' rows.txt | median)
  ratio=$(awk -v l="$label" '$1 == l { print $3 }' rows.txt | median)
  range=$(awk -v l="$label" '$1 == l { print $3 }' rows.txt | sort -g | sed -n '1p;$p' | paste -sd' ')
  printf '%-12s %12.2f %16.3f (%s)\n' "$label" "$us" "$ratio" "${range/ / to }"
done
