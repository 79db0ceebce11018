#!/usr/bin/env bash
# gloamspirewarrens.exe under wine in a real terminal (tmux): "cls" must
# really clear the screen, so that each screen starts on the first row with
# nothing of the one before it left.
#
#   terminal_win32.sh BUILD_DIR [PROGRAM]
#
# PROGRAM defaults to BUILD_DIR/gloamspirewarrens.exe; its DLL folder is
# BUILD_DIR/DLL. Exits 77 (skipped) when tmux is missing. The tmux server
# (private socket) and the wine prefix are this test's own.
set -u

build=$(cd "${1:?usage: terminal_win32.sh BUILD_DIR [PROGRAM]}" && pwd)
program=${2:-$build/gloamspirewarrens.exe}

for tool in tmux wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

scratch="$build/terminal-win32"
socket="$scratch/tmux.sock"
export WINEPREFIX="$build/wine-prefix-terminal"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY TMUX

t() { tmux -S "$socket" "$@"; }

cleanup() {
  [ -S "$socket" ] && t kill-server 2>/dev/null
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}
trap cleanup EXIT
# What an interrupted run may have left.
cleanup

rm -rf "$scratch"
mkdir -p "$scratch/game/DLL" "$scratch/run"
cp "$program" "$scratch/game/gloamspirewarrens.exe"
cp "$build/DLL/ServerHandler.dll" "$scratch/game/DLL/"

# The first start in a new prefix builds it (10-30 s).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 wineboot -i >/dev/null 2>&1 || { echo "FAIL: wineboot could not set up $WINEPREFIX"; exit 1; }
fi

rows=30
screen() { t capture-pane -p; }

# expect_screen TIMEOUT LINE...: waits until the screen shows exactly these
# lines from the first row on, and nothing below them (capture-pane drops
# trailing spaces).
expect_screen() {
  local timeout=$1 expected got deadline
  shift
  expected=$(printf '%s\n' "$@")
  for ((i = $#; i < rows; i++)); do expected+=$'\n'; done
  deadline=$((SECONDS + timeout))
  while :; do
    got=$(screen; echo x)
    got=${got%$'\n'x}
    [ "$got" = "$expected" ] && return 0
    if [ $SECONDS -ge $deadline ] || ! t has-session 2>/dev/null; then
      echo "FAIL: expected the screen to be:"
      printf '  |%s\n' "$@"
      echo "it is:"
      printf '%s' "$got" | sed 's/^/  |/'
      exit 1
    fi
    sleep 0.05
  done
}

type_line() { t send-keys -l "$1" && t send-keys Enter; }

# remain-on-exit keeps the pane (and what the game last wrote) if it ends.
t -f /dev/null new-session -d -x 80 -y "$rows" -c "$scratch/run" \
  "exec wine '$scratch/game/gloamspirewarrens.exe'" || { echo "FAIL: tmux did not start"; exit 1; }
t set-option -g remain-on-exit on >/dev/null

# Start-up: the probe's line and the set-up screens are cleared away, and the
# title box stands on the first row, with nothing in the scroll-back above.
expect_screen 120 \
  "|===================|" \
  "| Gloamspirewarrens |" \
  "|===================|" \
  "1. Rekindle the Echoes (Reload Assets)" \
  "2. Forge a New Echo (New Game)" \
  "3. Embrace the Forgotten Path (Load Game)" \
  "" \
  ">"
history=$(t capture-pane -p -S - -E - | head -n 1)
[ "$history" = "|===================|" ] || { echo "FAIL: the scroll-back begins with: $history"; exit 1; }

type_line 2
expect_screen 20 "Please Select A Race." "Races: Orc" "" ">"

type_line Orc
expect_screen 20 "Please Name Your Character." "" ">"

# The name leaves its line's end to the command loop's first read, which
# prompts once more.
type_line Ayla
expect_screen 20 "> >"

type_line hello
expect_screen 20 "> > hello" "[Global] Ayla: hello" ">"

echo "ok   title box, race screen and chat line each on a cleared screen"
