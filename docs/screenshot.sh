#!/usr/bin/env bash
# Makes docs/screenshot.png: the game as a terminal shows it, from a real run
# in tmux, in a fresh folder. Two screens side by side, since the game clears
# the screen between them: the title menu at start-up, and a new character's
# first turns.
#
#   docs/screenshot.sh GAME [OUT.png]      (`make screenshot` runs it)
#
# Needs tmux, ImageMagick's convert and the DejaVu Sans Mono font (Debian:
# tmux imagemagick fonts-dejavu-core). Not part of any test run.
set -euo pipefail

game=$(realpath "${1:?usage: screenshot.sh GAME [OUT.png]}")
out=$(realpath -m "${2:-$(dirname "$0")/screenshot.png}")
# ImageMagick's own; a convert earlier on the PATH may be another program.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
[ -f "$font" ] || { echo "screenshot.sh: no $font (Debian: fonts-dejavu-core)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "screenshot.sh: no tmux" >&2; exit 1; }

columns=80
rows=16
work=$(mktemp -d)
session="gloam-screenshot-$$"

# The terminal: its own tmux server, so no setting of the user's gets in.
tmux_() { tmux -L "$session" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/play"
# The game's path goes in as a word of its own ("$0" of the shell), never
# into the shell's text, where a quote or a $ in a folder name would be read.
tmux_ -f /dev/null new-session -d -s "$session" -x "$columns" -y "$rows" -c "$work/play" \
  env TERM=xterm-256color sh -c '"$0"; sleep 60' "$game"

# wait_for TEXT: until the screen shows TEXT (10 s at most).
wait_for() {
  for _ in $(seq 100); do
    tmux_ capture-pane -p -t "$session" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "screenshot.sh: the screen never showed \"$1\":" >&2
  tmux_ capture-pane -p -t "$session" >&2
  exit 1
}
# type LINE WAIT_FOR: types LINE and Enter, then waits for WAIT_FOR.
type_line() {
  tmux_ send-keys -t "$session" -l -- "$1"
  tmux_ send-keys -t "$session" Enter
  wait_for "$2"
}

wait_for "3. Embrace the Forgotten Path (Load Game)"
tmux_ capture-pane -p -t "$session" >"$work/menu.txt"

type_line 2 "Please Select A Race."
type_line Orc "Please Name Your Character."
type_line Ayla "> >"
type_line "hello, warrens" "[Global] Ayla: hello, warrens"
type_line "/warp forest" "Warped to Forest."
type_line "/save" "Game Saved."
type_line "/inventory" "Inventory not currently implemented."
type_line "/warp cave" "[Global] Ayla: /warp cave"
tmux_ capture-pane -p -t "$session" >"$work/play.txt"

# panel TEXT_FILE TITLE OUT: one terminal window, a title bar over the
# screen's rows, each row drawn at its place in the character grid. The text
# goes to ImageMagick as an argument, with its escapes (% and \) doubled.
size=15
cell_width=$("$convert" -font "$font" -pointsize "$size" label:"$(printf '%0100d' 0)" -format '%[fx:w/100]' info:)
cell_height=$((size + 4))
margin=14
title_height=28
panel_width=$(awk -v c="$columns" -v w="$cell_width" -v m="$margin" 'BEGIN { printf "%d", c * w + 2 * m + 0.5 }')
panel_height=$((title_height + rows * cell_height + 2 * margin))
panel() {
  local draw=() row=0 line
  while IFS= read -r line && [ "$row" -lt "$rows" ]; do
    line=$(sed -e 's/\\/\\\\/g' -e 's/%/%%/g' <<<"$line")
    [ -n "$line" ] && draw+=(-annotate "+$margin+$((title_height + margin + row * cell_height))" "$line")
    row=$((row + 1))
  done <"$1"
  "$convert" -size "${panel_width}x${panel_height}" xc:'#1c1c1c' \
    -fill '#3a3a3a' -draw "rectangle 0,0 $panel_width,$((title_height - 1))" \
    -font "$font" -pointsize 13 -fill '#bcbcbc' -gravity north -annotate +0+6 "$2" -gravity northwest \
    -pointsize "$size" -fill '#d7d7d7' "${draw[@]}" "$3"
}
panel "$work/menu.txt" "gloamspirewarrens: the title menu" "$work/menu.png"
panel "$work/play.txt" "gloamspirewarrens: a new character's first turns" "$work/play.png"
"$convert" -background '#ffffff' "$work/menu.png" \( -size 16x1 xc:'#ffffff' \) "$work/play.png" \
  +append -depth 8 -strip "$out"
echo "screenshot.sh: wrote $out"
