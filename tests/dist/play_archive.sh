#!/usr/bin/env bash
# A player's archive, unpacked into a fresh folder whose path holds a space
# and a non-ASCII letter, and the first game's road played there: start-up
# with the DLL found beside the program, a new character, chat, a warp, a
# save, three offenses and the ban, then a second start that is turned away.
# The .zip is played under wine.
#
#   play_archive.sh ARCHIVE SCRATCH      plays ARCHIVE inside SCRATCH
#   play_archive.sh --pack BUILD_DIR     packs BUILD_DIR with dist/pack.sh first
#
# Nothing but what is in the archive is used.
set -u

if [ "${1:-}" = "--pack" ]; then
  build=$(cd "${2:?usage: play_archive.sh --pack BUILD_DIR}" && pwd)
  scratch="$build/archive-test"
  rm -rf "$scratch"
  mkdir -p "$scratch/out"
  if ! "$(dirname "$0")/../../dist/pack.sh" "$build" "$scratch/out" >"$scratch/pack.log" 2>&1; then
    echo "FAIL: pack.sh"
    cat "$scratch/pack.log"
    exit 1
  fi
  archive=$(find "$scratch/out" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.tar.gz' \) | head -n 1)
  [ -n "$archive" ] || { echo "FAIL: pack.sh made no archive"; exit 1; }
else
  archive=$(realpath "${1:?usage: play_archive.sh ARCHIVE SCRATCH}")
  scratch=$(realpath -m "${2:?usage: play_archive.sh ARCHIVE SCRATCH}")
  rm -rf "$scratch"
  mkdir -p "$scratch"
fi

fail() {
  echo "FAIL [$(basename "$archive")]: $*"
  exit 1
}

name=$(basename "$archive")
case "$name" in
  *-windows-x64.zip) top=${name%.zip}; program=gloamspirewarrens.exe ;;
  *-linux-x64.tar.gz) top=${name%.tar.gz}; program=gloamspirewarrens ;;
  *) fail "not a player's archive" ;;
esac

place="$scratch/Spiel Ordner ä"
mkdir -p "$place"
# CMake's own extractor reads both kinds, so nothing more need be installed.
(cd "$place" && cmake -E tar xf "$archive") || fail "could not unpack"

# One folder named like the archive, holding the program, its DLL folder, the
# note, the licence and the changelog; nothing else.
[ "$(ls -A "$place")" = "$top" ] || fail "the archive's top level is: $(ls -A "$place" | tr '\n' ' ')"
game="$place/$top"
contents=$(cd "$game" && find . -mindepth 1 | sort | tr '\n' ' ')
expected=$(printf '%s\n' . "./CHANGELOG.md" "./DLL" "./DLL/ServerHandler.dll" "./HowToPlay.txt" "./LICENSE" "./$program" |
  sed 1d | sort | tr '\n' ' ')
[ "$contents" = "$expected" ] || fail "contents: $contents; expected: $expected"
grep -q "DLL" "$game/HowToPlay.txt" || fail "the note does not speak of the DLL folder"
grep -q "LICENSE" "$game/HowToPlay.txt" || fail "the note does not name the licence"
grep -qx $'MIT License\r\\?' "$game/LICENSE" || fail "LICENSE is not the MIT licence"
grep -qx $'Copyright (c) 2026 the Gloamspirewarrens authors\r\\?' "$game/LICENSE" ||
  fail "LICENSE does not name the copyright holders"
grep -q "CHANGELOG.md" "$game/HowToPlay.txt" || fail "the note does not name the changelog"
# The changelog of the source it was built from, line ends aside.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tr -d '\r' <"$game/CHANGELOG.md" | cmp -s - "$source_dir/CHANGELOG.md" ||
  fail "CHANGELOG.md is not the source's changelog"
# The program and its library are stripped: no debugging sections, no
# symbol table (the dynamic symbols a library exports stay).
for binary in "$program" DLL/ServerHandler.dll; do
  sections=$("${OBJDUMP:-objdump}" -h "$game/$binary") || fail "objdump -h $binary"
  grep -qF " .debug" <<<"$sections" &&
    fail "$binary is not stripped: $(grep -o ' \.debug[a-z_]*' <<<"$sections" | tr -d '\n')"
  "${OBJDUMP:-objdump}" -t "$game/$binary" | grep -qx "no symbols" ||
    fail "$binary keeps its symbol table"
done
note_before=$(sha256sum <"$game/HowToPlay.txt")

if [ "$program" = gloamspirewarrens.exe ]; then
  export WINEPREFIX=${WINEPREFIX:-$scratch/wine-prefix}
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  # The first start in a new prefix builds it (10-30 s), noisily.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 180 wineboot -i >"$scratch/wineboot.log" 2>&1 || fail "wineboot could not set up $WINEPREFIX"
  fi
  run=(wine "$game/$program")
  # Started in its own folder, as a double-click starts it.
  work="$game"
else
  [ -x "$game/$program" ] || fail "the program is not executable"
  run=("$game/$program")
  # Started from a folder of the player's: the DLL must still be found
  # beside the program, and the data files land where the player stands.
  work="$place/Spielstand é"
  mkdir -p "$work"
fi

# play INPUT NAME: leaves NAME.out (line ends as "\n") and NAME.rc.
play() {
  (cd "$work" && printf '%s' "$1" | timeout 120 "${run[@]}" >"$scratch/$2.raw" 2>"$scratch/$2.err")
  echo $? >"$scratch/$2.rc"
  tr -d '\r' <"$scratch/$2.raw" >"$scratch/$2.out"
}

expect_line() { grep -qxF -- "$2" "$scratch/$1.out" || fail "$1: no line \"$2\""; }

# First game: the ban comes from the third offense; the next turn shows the
# ban screen (15 s), then the input ends.
play $'2\nOrc\nAyla\nhello\n/warp forest\n/save\nshit\nfuck\nYou are SHIT\n' first
[ "$(cat "$scratch/first.rc")" = 0 ] || fail "first game: exit code $(cat "$scratch/first.rc")"
[ "$(head -n 1 "$scratch/first.out")" = "CheckInternet called successfully!" ] ||
  fail "first game: the DLL was not found beside the program: $(head -c 200 "$scratch/first.out")"
expect_line first "    Setup Complete."
expect_line first "| Gloamspirewarrens |"
grep -qF -- "> [Global] Ayla: hello" "$scratch/first.out" || fail "first game: no chat line"
expect_line first "Warped to Forest."
grep -qF -- "Game Saved." "$scratch/first.out" || fail "first game: not saved"
[ "$(grep -c 'Banned word detected!' "$scratch/first.out")" = 3 ] || fail "first game: not three offenses"
expect_line first "Access denied. You are banned from the Gloamspirewarrens."
[ -s "$scratch/first.err" ] && fail "first game: standard error: $(head -c 200 "$scratch/first.err")"

save=$(tr -d '\r' <"$work/GameData.config")
[ "$save" = $'Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: Ayla\nCurrent Warp: Forest' ] ||
  fail "GameData.config holds: $save"
grep -qx $'Banned: True\r\\?' "$work/34fsosc.config" || fail "34fsosc.config does not ban: $(cat "$work/34fsosc.config")"
[ -s "$work/README.txt" ] || fail "README.txt was not set up"
[ "$(sha256sum <"$game/HowToPlay.txt")" = "$note_before" ] || fail "the note was overwritten"

# Second start: turned away at the ban gate, exit code 0, no menu.
play "" second
[ "$(cat "$scratch/second.rc")" = 0 ] || fail "second start: exit code $(cat "$scratch/second.rc")"
expect_line second "Access denied. You are banned from the Gloamspirewarrens."
grep -qF "| Gloamspirewarrens |" "$scratch/second.out" && fail "second start: the menu was shown"

echo "ok   $(basename "$archive") played in \"$place\""
