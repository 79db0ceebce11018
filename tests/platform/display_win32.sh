#!/usr/bin/env bash
# The missing-library box as a player meets it: gloamspirewarrens.exe alone
# in a folder, started in a console window of its own on a virtual display,
# the way a double-click starts it.
#
#   display_win32.sh BUILD_DIR [PROGRAM]
#
# Checks that the "Error" box comes up in front of the console window (the
# screen at the box's place shows the box), that the game writes nothing
# while the box is up, that Enter dismisses it, and that the game then sets
# up its files and ends with exit code 0. PROGRAM defaults to
# BUILD_DIR/gloamspirewarrens.exe. Exits 77 (skipped) when the X tools are
# missing.
#
# Own display (Xvfb picks a free number), own wine prefix: a wine server
# first started without a display keeps its desktop off-screen, so this
# prefix's server is always started here, with DISPLAY set, and killed at
# the end.
set -u

build=$(cd "${1:?usage: display_win32.sh BUILD_DIR [PROGRAM]}" && pwd)
program=${2:-$build/gloamspirewarrens.exe}

# Each tool with the Debian package that has it.
for tool_and_package in Xvfb:xvfb xdotool:xdotool xwininfo:x11-utils xprop:x11-utils \
  import:imagemagick convert:imagemagick wine:wine wineserver:wine; do
  tool=${tool_and_package%%:*}
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (${tool_and_package#*:})"
    exit 77
  fi
done

scratch="$build/display-win32"
export WINEPREFIX="$build/wine-prefix-display"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT

die() {
  echo "FAIL: $*"
  if [ -n "${DISPLAY:-}" ] && import -window root "$scratch/failure.png" 2>/dev/null; then
    echo "  the screen at that moment: $scratch/failure.png"
  fi
  exit 1
}

# A server of this prefix left behind by an interrupted run may be tied to
# an old display.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

rm -rf "$scratch"
mkdir -p "$scratch/game"
cp "$program" "$scratch/game/gloamspirewarrens.exe"

# Xvfb writes its display number to the pipe once it accepts clients; it
# closes the pipe unwritten when it fails.
mkfifo "$scratch/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/displayfd" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 30 display <"$scratch/displayfd"
[ -n "$display" ] || die "Xvfb did not start: $(tail -n 5 "$scratch/xvfb.log")"
export DISPLAY=":$display"

# The first start in a new prefix builds it (10-30 s). A boot cut short (a
# timeout on a loaded machine) can leave system.reg without system32, and
# wine then fails to load kernel32.dll on every later start; so the prefix is
# used only with its kernel32.dll and the mark written below after a boot
# that ran to its end, and is made again from nothing otherwise.
booted_mark="$WINEPREFIX/gloam-boot-complete"
if [ ! -f "$booted_mark" ] || [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
  [ -e "$WINEPREFIX" ] && echo "the wine prefix $WINEPREFIX is incomplete: rebuilding it"
  rm -rf "$WINEPREFIX"
  timeout 180 wineboot -i >/dev/null 2>&1 || die "wineboot could not set up $WINEPREFIX"
  # The server writes the registry out as it ends.
  timeout 60 wineserver -w 2>/dev/null || die "the wine server of $WINEPREFIX did not end"
  [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] ||
    die "wineboot left $WINEPREFIX without system32/kernel32.dll"
  touch "$booted_mark"
fi

# `wine start /wait` gives the program a console window of its own, as a
# double-click does, and passes on the program's exit code (wineconsole
# always exits 0).
(cd "$scratch/game" &&
  exec timeout 180 wine start /wait /unix "$scratch/game/gloamspirewarrens.exe" \
    </dev/null >"$scratch/start.out" 2>&1) &
game_pid=$!

box=$(timeout 120 xdotool search --sync --onlyvisible --name '^Error$' | head -n 1)
[ -n "$box" ] || die "no window named \"Error\" appeared"
console=$(xdotool search --onlyvisible --name 'gloamspirewarrens\.exe$' | head -n 1)
[ -n "$console" ] || die "no console window of the game"

eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/box_/')"
eval "$(xdotool getwindowgeometry --shell "$console" | sed 's/^/console_/')"
# Owned by the console window: X then keeps it above that window, whichever
# of the two maps first. Without an owner the order is left to chance.
owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ -n "$owner" ] && [ "$((owner))" = "$console" ] ||
  die "the box is not owned by the console window (WM_TRANSIENT_FOR: ${owner:-none})"

# shellcheck disable=SC2154  # box_* and console_* come from the evals above
echo "box ${box_WIDTH}x${box_HEIGHT}+${box_X}+${box_Y}," \
  "console ${console_WIDTH}x${console_HEIGHT}+${console_X}+${console_Y}"
# The box stands over the console window, and the console window's empty
# corner above and left of the box can tell what the game wrote.
[ "$box_X" -gt "$console_X" ] && [ "$box_Y" -gt "$console_Y" ] &&
  [ "$box_X" -lt $((console_X + console_WIDTH)) ] &&
  [ "$box_Y" -lt $((console_Y + console_HEIGHT)) ] ||
  die "the box does not overlap the console window's text"
box_rect="${box_WIDTH}x${box_HEIGHT}+${box_X}+${box_Y}"
corner_rect="$((box_X - console_X))x$((box_Y - console_Y))+${console_X}+${console_Y}"

# histogram RECT: "count r g b" per colour of the screen's RECT, largest first.
histogram() {
  convert "$scratch/screen.png" -crop "$1" +repage -format %c histogram:info:- |
    sed -nE 's/^ *([0-9]+): *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3 \4/p' | sort -rn
}

# The box is painted when most of its place shows one light face colour and
# the red of the stop icon; a console window in front would show its own
# dark background there instead.
deadline=$((SECONDS + 30))
painted=0
while [ $SECONDS -lt $deadline ]; do
  import -window root "$scratch/screen.png" || die "could not read the screen"
  if histogram "$box_rect" | awk -v total=$((box_WIDTH * box_HEIGHT)) '
      NR == 1 { face = ($2 + $3 + $4 >= 3 * 192) && $1 * 2 >= total }
      $2 >= 180 && $3 <= 100 && $4 <= 100 { red += $1 }
      END { exit !(face && red >= 20) }'; then
    painted=1
    break
  fi
  sleep 0.2
done
[ "$painted" -eq 1 ] || die "the screen at the box's place does not show the box"

# Stacking order, topmost first: the box must be above the console.
order=$(xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+' | tr -d ' ')
box_rank=$(printf '%s\n' "$order" | grep -nx "$(printf '0x%x' "$box")" | cut -d: -f1)
console_rank=$(printf '%s\n' "$order" | grep -nx "$(printf '0x%x' "$console")" | cut -d: -f1)
[ -n "$box_rank" ] && [ -n "$console_rank" ] && [ "$box_rank" -lt "$console_rank" ] ||
  die "the box is not stacked above the console window"

# Nothing written yet: the console's corner is its dark background but for
# at most one character cell (the caret), and the folder holds the program
# alone.
lit=$(histogram "$corner_rect" | awk '
  NR == 1 { dark = $2 + $3 + $4 < 3 * 64 }
  NR > 1 { lit += $1 }
  END { print (NR && dark) ? lit + 0 : "all" }')
[ "$lit" != all ] && [ "$lit" -le 128 ] ||
  die "the console shows output while the box is up ($lit pixels lit)"
listing=$(ls -A "$scratch/game")
[ "$listing" = "gloamspirewarrens.exe" ] ||
  die "files written while the box is up: $(printf '%s' "$listing" | tr '\n' ' ')"

# Enter, typed at whatever has the keyboard, closes the box.
xdotool key Return
deadline=$((SECONDS + 20))
while [ $SECONDS -lt $deadline ] && xdotool search --onlyvisible --name '^Error$' >/dev/null; do
  sleep 0.1
done
xdotool search --onlyvisible --name '^Error$' >/dev/null && die "Enter did not dismiss the box"

wait "$game_pid"
rc=$?
game_pid=""
[ "$rc" -eq 0 ] || die "exit code $rc, expected 0 ($(head -c 300 "$scratch/start.out"))"

for file_and_size in README.txt:1491 GameData.config:102 34fsosc.config:28; do
  file=${file_and_size%%:*}
  size=${file_and_size#*:}
  [ -f "$scratch/game/$file" ] || die "$file was not set up"
  got=$(stat -c %s "$scratch/game/$file")
  [ "$got" = "$size" ] || die "$file is $got bytes, expected $size"
done
echo "ok   the box in front of the console window, dismissed by Enter; files set up; exit code 0"
