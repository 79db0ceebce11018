#!/usr/bin/env bash
# The Windows game's turn against its floor under wine, side by side in one
# run: chat lines piped through gloamspirewarrens.exe and through
# floor_loop_win32.exe (the calls into the system a turn cannot do without),
# both built by the same toolchain with the same flags (build-bench-windows/,
# the bench-windows preset), both run under one wine prefix and one wine
# server. Prints the figures with the goal and PASS or MISS, and the
# machine's load averages at the start and the end (goals.sh); the exit
# status is 2 when the figures could not be taken, and 1 on a MISS only in a
# strict run (BENCH_STRICT=1). Timings use hyperfine.
#
#   bench/run_win32.sh [build-folder]      (default: build-bench-windows)
#   BENCH_WIN_LINES=20000 BENCH_WIN_ROUNDS=5 bench/run_win32.sh
#   BENCH_STRICT=1 bench/run_win32.sh
#
# Rounds alternate the programs, so a neighbour's load falls on both alike;
# each figure is the median over the rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=SCRIPTDIR/goals.sh
. "$root/bench/goals.sh"
load_at_start=$(load_now)
fail() { echo "run_win32.sh: $*" >&2; exit 2; }
build=$(cd "${1:-$root/build-bench-windows}" 2>/dev/null && pwd) || fail "no build folder ${1:-$root/build-bench-windows}"
game=$build/gloamspirewarrens.exe
floor=$build/floor_loop_win32.exe
lines=${BENCH_WIN_LINES:-20000}
rounds=${BENCH_WIN_ROUNDS:-5}

for tool in hyperfine wine wineserver; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
for program in "$game" "$floor" "$build/DLL/ServerHandler.dll"; do
  [ -f "$program" ] || fail "$program is missing; build the bench-windows preset first"
done

own_prefix=$build/wine-prefix
export WINEPREFIX=${WINEPREFIX:-$own_prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The first start in a new prefix builds it, which takes tens of seconds. A
# boot cut short can leave system.reg without system32, with which wine
# cannot start anything: the build's own prefix is then made again, and a
# prefix given in WINEPREFIX is left for its owner to mend.
if [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
  if [ -e "$WINEPREFIX" ]; then
    [ "$WINEPREFIX" = "$own_prefix" ] || fail "the wine prefix $WINEPREFIX has no system32/kernel32.dll"
    echo "The wine prefix $WINEPREFIX is incomplete: rebuilding it ..." >&2
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  { wineboot -i && wineserver -w; } >/dev/null 2>&1 || fail "wineboot could not set up $WINEPREFIX"
fi
# One wine server for the whole run, so that no run pays for starting it
# (one already running for this prefix serves as well).
wineserver -p 120 2>/dev/null || true
wine cmd /c exit </dev/null >/dev/null 2>&1

work=$(mktemp -d "${TMPDIR:-/tmp}/gloam-bench-win32-XXXXXX")
trap 'wineserver -k 2>/dev/null || true; [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/DLL"
cp "$game" "$floor" "$work/"
cp "$build/DLL/ServerHandler.dll" "$work/DLL/"
cd "$work"

# A first start writes the three data files (with the default record).
wine ./gloamspirewarrens.exe </dev/null >/dev/null 2>&1
for file in GameData.config README.txt 34fsosc.config; do
  [ -f "$file" ] || fail "the game did not write $file"
done

# "3" is Load Game, straight into the command loop; the floor echoes it as
# one more chat line. Lines end in CR LF, as a Windows console sends them.
printf '3\r\n' >menu.txt
awk -v n="$lines" 'BEGIN { printf "3\r\n"; for (i = 1; i <= n; i++) printf "well met, traveller %d, the fog lies thick on the Forest\r\n", i }' >turns.txt

# Both programs must do the whole job before their times mean anything.
echoes() { wine "$1" <turns.txt 2>/dev/null | grep -c '\[Global\] : ' || true; }
[ "$(echoes ./gloamspirewarrens.exe)" -eq "$lines" ] || fail "the game did not echo every line"
[ "$(echoes ./floor_loop_win32.exe)" -eq $((lines + 1)) ] || fail "the floor loop did not echo every line"

# Output goes through a pipe too. Written to /dev/null, a character device,
# wine's C runtime asks on every write whether it is a console
# (VerifyConsoleIoHandle), a call the floor, which writes with WriteFile,
# never makes; a pipe is what both write to alike.
echo "Timing $lines turns under wine: $rounds rounds ..." >&2
: >turns.csv
for ((round = 1; round <= rounds; round++)); do
  hyperfine --style none --export-csv round.csv --shell bash --runs 1 \
    -n game "cat turns.txt | wine ./gloamspirewarrens.exe | cat >/dev/null" \
    -n game-base "cat menu.txt | wine ./gloamspirewarrens.exe | cat >/dev/null" \
    -n floor "cat turns.txt | wine ./floor_loop_win32.exe | cat >/dev/null" \
    -n floor-base "cat menu.txt | wine ./floor_loop_win32.exe | cat >/dev/null" >/dev/null 2>hyperfine.log ||
    { cat hyperfine.log >&2; fail "hyperfine failed"; }
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") c = i; next } { print $1 "," $c }' \
    round.csv >>turns.csv
done

median() {
  awk -F, -v name="$1" '$1 == name { print $2 }' turns.csv | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# Reaching the command loop costs the game its start-up and the 500 ms pause
# of "Loading Save Data..."; each program is also timed on its input without
# the chat lines, and a turn's time is the difference over the lines.
per_turn() {
  awk -v n="$lines" -v t="$(median "$1")" -v b="$(median "$1-base")" \
    'BEGIN { printf "%.1f", (t - b) / n * 1e6 }'
}
game_us=$(per_turn game)
floor_us=$(per_turn floor)
ratio=$(awk -v g="$game_us" -v f="$floor_us" 'BEGIN { printf "%.3f", g / f }')

echo
printf '%-16s %s x %s, %s\n' machine "$(nproc)" \
  "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)" "$(wine --version)"
printf '%-16s game %s us, floor loop %s us a turn: game / floor %s ' \
  "turn under wine" "$game_us" "$floor_us" "$ratio"
goal "turn under wine" "$ratio" "<=" 1.25
goals_end "$load_at_start"
