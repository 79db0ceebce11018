#!/usr/bin/env bash
# Whole-process figures of the game against yardsticks built with the same
# toolchain and flags (build-bench/, the bench preset):
#   turn throughput  chat lines piped through the game vs. floor_loop (plain
#                    system calls) and vs. reference_loop (C++ streams)
#   start-up         the game to its first menu prompt vs. hello
#   idle memory      peak resident set of that same start vs. hello
#   64 MiB line      peak resident set while the game echoes one 64 MiB line,
#                    against the line's size
# Each figure is printed with its goal and PASS or MISS, and the machine's
# load averages at the start and the end of the run (goals.sh). The exit
# status is 2 when the figures could not be taken; a MISS makes it 1 only in a
# strict run (BENCH_STRICT=1). Timings use hyperfine, memory GNU time
# (/usr/bin/time -v).
#
#   bench/run.sh [build-folder]      (default: build-bench)
#   BENCH_LINES=200000 BENCH_ROUNDS=5 BENCH_START_ROUNDS=10 BENCH_STARTS=20 bench/run.sh
#   BENCH_STRICT=1 bench/run.sh
#
# Timings are taken in rounds that alternate the programs compared, so a
# neighbour's load falls on both alike; each figure is the median over rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=SCRIPTDIR/goals.sh
. "$root/bench/goals.sh"
# shellcheck source=SCRIPTDIR/quote.sh
. "$root/bench/quote.sh"
load_at_start=$(load_now)
fail() { echo "run.sh: $*" >&2; exit 2; }
build=$(cd "${1:-$root/build-bench}" 2>/dev/null && pwd) || fail "no build folder ${1:-$root/build-bench}"
game=$build/gloamspirewarrens
floor=$build/floor_loop
reference=$build/reference_loop
hello=$build/hello
lines=${BENCH_LINES:-200000}
rounds=${BENCH_ROUNDS:-5}              # rounds of the throughput runs
start_rounds=${BENCH_START_ROUNDS:-10}  # rounds of the start-up runs
starts=${BENCH_STARTS:-20}              # start-ups of each program per round
big_line_bytes=$((64 * 1024 * 1024))

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
for program in "$game" "$floor" "$reference" "$hello"; do
  [ -x "$program" ] || fail "$program is missing; build the bench preset first"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/gloam-bench-XXXXXX")
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"

# A first start writes the three data files (with the default record); every
# run below starts in a folder where all of them exist.
"$game" </dev/null >/dev/null
for file in GameData.config README.txt 34fsosc.config; do
  [ -f "$file" ] || fail "the game did not write $file"
done

# "3" is Load Game, straight into the command loop. The yardsticks just echo
# it as one more chat line.
printf '3\n' >menu.txt
awk -v n="$lines" 'BEGIN { print 3; for (i = 1; i <= n; i++) printf "well met, traveller %d, the fog lies thick on the Forest\n", i }' >turns.txt
# yes ends on SIGPIPE once head has its fill: no pipefail for that pipe.
{ printf '3\n'; (set +o pipefail; yes 'the fog lies thick on the Forest tonight' | tr '\n' ' ' | head -c "$big_line_bytes"); printf '\n'; } >big_line.txt

# Both programs must do the whole job before their times mean anything.
echoes() { "$1" <turns.txt | grep -c '\[Global\] : ' || true; }
[ "$(echoes "$game")" -eq "$lines" ] || fail "the game did not echo every line"
[ "$(echoes "$floor")" -eq $((lines + 1)) ] || fail "the floor loop did not echo every line"
[ "$(echoes "$reference")" -eq $((lines + 1)) ] || fail "the reference loop did not echo every line"

# timings OUT ROUNDS HYPERFINE-ARGS...: ROUNDS hyperfine runs of the same
# commands; OUT gets one "name,median seconds" row per command and round.
timings() {
  local out=$1 count=$2 round
  shift 2
  : >"$out"
  for ((round = 1; round <= count; round++)); do
    hyperfine --style none --export-csv round.csv "$@" >/dev/null 2>hyperfine.log ||
      { cat hyperfine.log >&2; fail "hyperfine failed"; }
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") c = i; next } { print $1 "," $c }' \
      round.csv >>"$out"
  done
}

# median OUT NAME: the median over rounds of one command's times.
median() {
  awk -F, -v name="$2" '$1 == name { print $2 }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# peak_kib PROGRAM INPUT: peak resident set in KiB, the median of five runs.
peak_kib() {
  local _
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v -o rss.txt "$1" <"$2" >/dev/null
    awk -F': ' '/Maximum resident set size/ { print $2 }' rss.txt
  done | sort -n | sed -n 3p
}

# Reaching the command loop costs the game a fixed start-up and the 500 ms
# pause of "Loading Save Data..."; the yardsticks have their own start-up. So
# each program is also timed on its input without the chat lines, and the
# throughput is the lines over the difference.
echo "Timing $lines turns: $rounds rounds ..." >&2
timings turns.csv "$rounds" --shell bash --runs 1 \
  -n game "cat turns.txt | $(quote "$game")" -n game-base "cat menu.txt | $(quote "$game")" \
  -n floor "cat turns.txt | $(quote "$floor")" -n floor-base "cat menu.txt | $(quote "$floor")" \
  -n reference "cat turns.txt | $(quote "$reference")" \
  -n reference-base "cat menu.txt | $(quote "$reference")"

echo "Timing start-ups: $start_rounds rounds of $starts each ..." >&2
timings starts.csv "$start_rounds" -N --warmup 5 --runs "$starts" -n game "$(quote "$game")" \
  -n hello "$(quote "$hello")"

echo "Measuring peak memory ..." >&2
game_idle=$(peak_kib "$game" /dev/null)
hello_idle=$(peak_kib "$hello" /dev/null)
game_big=$(peak_kib "$game" big_line.txt)

echo
printf '%-16s %s x %s\n' machine "$(nproc)" "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"

# rate NAME: turns per second and microseconds per turn of one program.
rate() {
  awk -v n="$lines" -v t="$(median turns.csv "$1")" -v b="$(median turns.csv "$1-base")" \
    'BEGIN { printf "%.0f %.2f", n / (t - b), (t - b) / n * 1e6 }'
}
read -r game_rate game_us <<<"$(rate game)"
read -r floor_rate floor_us <<<"$(rate floor)"
read -r reference_rate reference_us <<<"$(rate reference)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

throughput=$(ratio "$game_rate" "$floor_rate")
printf '%-16s game %s turns/s (%s us), floor loop %s turns/s (%s us): ratio %s ' \
  "turn throughput" "$game_rate" "$game_us" "$floor_rate" "$floor_us" "$throughput"
goal "turn throughput" "$throughput" ">=" 0.88
streams=$(ratio "$game_rate" "$reference_rate")
printf '%-16s game %s turns/s, reference loop (C++ streams) %s turns/s (%s us): ratio %s ' \
  "" "$game_rate" "$reference_rate" "$reference_us" "$streams"
goal "against C++ streams" "$streams" ">=" 0.8

read -r game_ms hello_ms startup <<<"$(
  awk -v g="$(median starts.csv game)" -v h="$(median starts.csv hello)" \
    'BEGIN { printf "%.3f %.3f %.3f", g * 1000, h * 1000, g / h }')"
printf '%-16s game %s ms, hello %s ms: ratio %s ' "start-up" "$game_ms" "$hello_ms" "$startup"
goal start-up "$startup" "<=" 1.5

idle=$(awk -v g="$game_idle" -v h="$hello_idle" 'BEGIN { printf "%.3f", g / h }')
printf '%-16s game %s KiB, hello %s KiB: ratio %s ' "idle memory" "$game_idle" "$hello_idle" "$idle"
goal "idle memory" "$idle" "<=" 2

big=$(awk -v g="$game_big" -v b="$big_line_bytes" 'BEGIN { printf "%.3f", g * 1024 / b }')
printf '%-16s game %s KiB, line %s KiB: ratio %s ' "64 MiB line" "$game_big" $((big_line_bytes / 1024)) "$big"
goal "64 MiB line" "$big" "<=" 2.5

goals_end "$load_at_start"
