#!/usr/bin/env bash
# End-to-end tests of the Windows build: gloamspirewarrens.exe run under wine
# through pipes, from a copy of the program in a scratch folder.
#
#   e2e_win32.sh BUILD_DIR [OBJDUMP]
#
# BUILD_DIR holds gloamspirewarrens.exe and DLL/ServerHandler.dll; the wine
# prefix is BUILD_DIR/wine-prefix unless WINEPREFIX is set. Standard output
# under wine is in text mode, so every "\n" the game writes arrives as
# "\r\n"; "cls" writes nothing to a pipe.
set -u

build=$(cd "${1:?usage: e2e_win32.sh BUILD_DIR [OBJDUMP]}" && pwd)
objdump=${2:-x86_64-w64-mingw32-objdump}
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Another user's id, from the tests' one home for it.
other_user=$(sed -n 's/.*kOtherUser = \([0-9][0-9]*\);.*/\1/p' "$(dirname "$0")/../support/test_users.h")
[ -n "$other_user" ] || { echo "FAIL: no kOtherUser in tests/support/test_users.h"; exit 1; }

scratch="$build/e2e-win32"
# A full-disk case of a run that was killed may have left its disk mounted.
for mounted in "$scratch"/full-*/run; do
  mountpoint -q "$mounted" 2>/dev/null && umount "$mounted"
done
rm -rf "$scratch"
mkdir -p "$scratch"

passed=0
failed=0
current=""
case_failed=0

fail() {
  echo "  FAIL [$current]: $*"
  case_failed=1
}

begin() {
  current=$1
  case_failed=0
}

finish() {
  if [ "$case_failed" -eq 0 ]; then
    echo "ok   $current"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

# A folder for the program (with or without its DLL) and a separate working
# folder, so that the data files land where the player stands.
make_case() {
  local dir="$scratch/$1"
  mkdir -p "$dir/game" "$dir/run"
  cp "$build/gloamspirewarrens.exe" "$dir/game/"
  echo "$dir"
}

# run_game DIR INPUT: runs the program from DIR/game inside DIR/run; leaves
# DIR/out, DIR/err and DIR/rc.
run_game() {
  local dir=$1 input=$2
  (cd "$dir/run" && printf '%s' "$input" |
    timeout 120 wine "$dir/game/gloamspirewarrens.exe" >"$dir/out" 2>"$dir/err")
  echo $? >"$dir/rc"
}

expect_rc() {
  local got
  got=$(cat "$1/rc")
  [ "$got" = "$2" ] || fail "exit code $got, expected $2"
}

# True when some "\n" in the file is not preceded by "\r".
has_bare_lf() { perl -0777 -ne 'exit(/(?<!\r)\n/ ? 0 : 1)' "$1"; }

expect_size() {
  local file=$1 size=$2 got
  if [ ! -f "$file" ]; then
    fail "$(basename "$file") was not written"
    return
  fi
  got=$(stat -c %s "$file")
  [ "$got" = "$size" ] || fail "$(basename "$file") is $got bytes, expected $size"
  has_bare_lf "$file" && fail "$(basename "$file") has a line end without CR"
}

expect_setup_files() {
  expect_size "$1/run/README.txt" 1491
  expect_size "$1/run/GameData.config" 102
  expect_size "$1/run/34fsosc.config" 28
  [ "$(cat "$1/run/34fsosc.config")" = $'Banned: False\r\nOffenses: 0\r' ] ||
    fail "34fsosc.config is not a fresh record"
}

starts_with() { [ "${2:0:${#1}}" = "$1" ]; }
contains() { [[ "$2" == *"$1"* ]]; }

menu_title=$'| Gloamspirewarrens |\r\n'

# Library present: the probe succeeds, the files are set up, the menu shows,
# and the end of input ends the game with code 0.
begin "probe finds the DLL beside the program"
dir=$(make_case with-dll)
mkdir -p "$dir/game/DLL"
cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"
run_game "$dir" ""
out=$(cat "$dir/out"; echo x)
out=${out%x}
expect_rc "$dir" 0
starts_with $'CheckInternet called successfully!\r\n' "$out" ||
  fail "first line is not the probe's success: $(head -c 80 "$dir/out" | od -c | head -3)"
contains $'    Setup Complete.\r\n' "$out" || fail "no \"Setup Complete.\""
contains "$menu_title" "$out" || fail "no main menu"
contains $'\n>' "$out" || fail "no menu prompt"
has_bare_lf "$dir/out" && fail "standard output has a line end without CR"
expect_setup_files "$dir"
finish

begin "a second start finds the files in place"
run_game "$dir" $'1\r\n'
out=$(cat "$dir/out")
expect_rc "$dir" 0
contains "All files already exist. No setup needed." "$out" || fail "files were set up again"
contains "Reloading Assets..." "$out" || fail "menu choice 1 not taken from CR LF input"
finish

# Wherever the input ends, on the prompt of the menu, the race, the name or
# a turn, the output ends with a newline, so the shell's prompt starts on a
# line of its own.
begin "the end of input ends the output with a newline"
dir=$(make_case input-end)
mkdir -p "$dir/game/DLL"
cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"
screens=(menu race name "command loop")
inputs=("" $'2\r\n' $'2\r\nOrc\r\n' $'3\r\nhi\r\n')
tails=($'Load Game)\r\n\r\n> \r\n' $'Races: Orc\r\n\r\n> \r\n' $'Character.\r\n\r\n> \r\n'
  $': hi\r\n> \r\n')
for i in 0 1 2 3; do
  run_game "$dir" "${inputs[$i]}"
  expect_rc "$dir" 0
  out=$(cat "$dir/out"; echo x)
  out=${out%x}
  tail=${tails[$i]}
  [ "${out: -${#tail}}" = "$tail" ] ||
    fail "${screens[$i]}: the output ends $(tail -c 40 "$dir/out" | od -c | head -3)"
done
finish

# Library missing, misplaced or not a library: the box (which returns at once
# without a display), the set-up still runs, no menu, exit code 0.
check_failed_probe() {
  local dir=$1 out
  run_game "$dir" $'2\r\nOrc\r\nAyla\r\n'
  out=$(cat "$dir/out")
  expect_rc "$dir" 0
  contains "CheckInternet" "$out" && fail "probe claimed success"
  contains "Gloamspirewarrens |" "$out" && fail "main menu shown"
  contains "Setup Complete." "$out" || fail "file set-up did not run"
  [ -s "$dir/err" ] && fail "unexpected standard error: $(head -c 200 "$dir/err")"
  expect_setup_files "$dir"
}

begin "no DLL: no menu, exit code 0"
dir=$(make_case no-dll)
check_failed_probe "$dir"
finish

begin "a DLL in the working folder is never loaded"
dir=$(make_case planted-dll)
mkdir -p "$dir/run/DLL"
cp "$build/DLL/ServerHandler.dll" "$dir/run/DLL/"
cp "$build/DLL/ServerHandler.dll" "$dir/run/"
check_failed_probe "$dir"
finish

begin "a text file named ServerHandler.dll is no library"
dir=$(make_case text-dll)
mkdir -p "$dir/game/DLL"
printf 'not a library\r\n' >"$dir/game/DLL/ServerHandler.dll"
check_failed_probe "$dir"
finish

# The program needs nothing beside it but Windows itself, and the DLL is a
# real one with the export.
begin "the program imports system DLLs only; the DLL exports CheckInternet"
imports=$("$objdump" -p "$build/gloamspirewarrens.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || fail "no import table read"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
    *) fail "imports $dll" ;;
  esac
done
"$objdump" -p "$build/DLL/ServerHandler.dll" | grep -q '\] CheckInternet$' ||
  fail "ServerHandler.dll does not export CheckInternet"
finish

# Another program holds both data files open for reading (the way a virus
# scanner or a second copy of the game does) while the game saves and
# records an offense: a rename cannot replace a held file, so the game
# writes it in place, and both writes land while the files are still held.
# wait_for FILE TEXT: until FILE holds TEXT, for at most 60 s.
wait_for() {
  local deadline=$((SECONDS + 60))
  until grep -q "$2" "$1" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

check_held_writes() {
  local how=$1 dir out record save
  dir=$(make_case "held-$how")
  mkdir -p "$dir/game/DLL"
  cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"
  run_game "$dir" ""
  expect_setup_files "$dir"
  mkfifo "$dir/release"
  local flag=""
  [ "$how" = share-delete ] && flag=--share-delete
  (cd "$dir/run" && exec wine "$build/hold_files_open.exe" $flag GameData.config 34fsosc.config \
    <"$dir/release" >"$dir/holder.out" 2>&1) &
  local holder=$!
  exec 7>"$dir/release"
  if ! wait_for "$dir/holder.out" '^held'; then
    fail "the helper did not hold the files: $(cat "$dir/holder.out")"
  else
    run_game "$dir" $'3\r\n/save\r\nshit\r\n'
    out=$(cat "$dir/out")
    expect_rc "$dir" 0
    contains "Game Saved." "$out" || fail "no \"Game Saved.\""
    contains "Could not save game." "$out" && fail "the save was reported failed"
    contains $'Current warnings: 1\r\n' "$out" || fail "the offense was not counted"
    kill -0 "$holder" 2>/dev/null || fail "the helper ended before the writes were checked"
    record=$(cat "$dir/run/34fsosc.config"; echo x)
    [ "$record" = $'Banned: False\r\nOffenses: 1\r\nx' ] ||
      fail "34fsosc.config holds $(od -c "$dir/run/34fsosc.config" | head -3)"
    save=$(cat "$dir/run/GameData.config"; echo x)
    [ "$save" = $'Level: 1\r\nCurrent Exp: 0\r\nMax Exp: 100\r\nRace: \r\nCharacter Name: \r\nCurrent Warp: None\r\nx' ] ||
      fail "GameData.config holds $(od -c "$dir/run/GameData.config" | head -4)"
    ls "$dir/run" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run")"
  fi
  exec 7>&-
  wait "$holder"
  grep -q '^released' "$dir/holder.out" || fail "the helper lost its hold: $(cat "$dir/holder.out")"
}

begin "files held open for reading are still written (as fopen \"r\" holds them)"
check_held_writes c-runtime
finish

begin "files held open for reading are still written (sharing deletion too)"
check_held_writes share-delete
finish

# A case whose files the game has already set up, with the DLL beside it.
set_up_case() {
  local dir
  dir=$(make_case "$1")
  mkdir -p "$dir/game/DLL"
  cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"
  run_game "$dir" ""
  echo "$dir"
}

# The attribute letters wine's attrib shows for a file (its DOS attributes,
# kept in the Linux file's user.DOSATTRIB).
attribute_letters() { (cd "$(dirname "$1")" && wine cmd /c attrib "$(basename "$1")") | cut -c1-12; }

saved_after_load=$'Level: 1\r\nCurrent Exp: 0\r\nMax Exp: 100\r\nRace: \r\nCharacter Name: \r\nCurrent Warp: None\r\n'
one_offense=$'Banned: False\r\nOffenses: 1\r\n'

# expect_content FILE TEXT: FILE holds exactly TEXT.
expect_content() {
  local got
  got=$(cat "$1" 2>/dev/null; echo x)
  [ "${got%x}" = "$2" ] || fail "$(basename "$1") holds $(od -c "$1" | head -4)"
}

# What plain writing keeps, the replacement keeps too: a hidden save stays
# hidden, and a record with a second name is written through both names.
begin "a hidden save stays hidden; a hard-linked record keeps both names"
dir=$(set_up_case kept)
(cd "$dir/run" && wine cmd /c attrib +h GameData.config)
ln "$dir/run/34fsosc.config" "$dir/run/record-copy.config"
case "$(attribute_letters "$dir/run/GameData.config")" in
  *H*) ;;
  *) fail "attrib +h did not take: $(attribute_letters "$dir/run/GameData.config")" ;;
esac
run_game "$dir" $'3\r\n/save\r\nshit\r\n'
expect_rc "$dir" 0
contains "Game Saved." "$(cat "$dir/out")" || fail "no \"Game Saved.\""
expect_content "$dir/run/GameData.config" "$saved_after_load"
case "$(attribute_letters "$dir/run/GameData.config")" in
  *H*) ;;
  *) fail "the save lost its hidden attribute: $(attribute_letters "$dir/run/GameData.config")" ;;
esac
# wine shows the Linux permission bits as the file's access list.
[ "$(stat -c %a "$dir/run/GameData.config")" = 644 ] ||
  fail "the save's permissions became $(stat -c %a "$dir/run/GameData.config")"
expect_content "$dir/run/34fsosc.config" "$one_offense"
expect_content "$dir/run/record-copy.config" "$one_offense"
[ "$(stat -c %h "$dir/run/34fsosc.config")" = 2 ] || fail "the record lost its second name"
ls "$dir/run" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run")"
finish

# A save of another user that anyone may write (a folder two players
# share): a new file would be the writer's own, so the save is written in
# place and keeps its owner. Needs root to hand the file over.
begin "another user's save keeps its owner"
dir=$(set_up_case other-owner)
if chown "$other_user:$other_user" "$dir/run/GameData.config" 2>/dev/null; then
  chmod 666 "$dir/run/GameData.config"
  run_game "$dir" $'3\r\n/save\r\n'
  contains "Game Saved." "$(cat "$dir/out")" || fail "no \"Game Saved.\""
  expect_content "$dir/run/GameData.config" "$saved_after_load"
  [ "$(stat -c %u:%g "$dir/run/GameData.config")" = "$other_user:$other_user" ] ||
    fail "the save is now owned by $(stat -c %u:%g "$dir/run/GameData.config")"
  ls "$dir/run" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run")"
else
  echo "skip $current (cannot change a file's owner)"
fi
finish

# Data files kept in another folder (a synced one) and linked in, by a
# relative and by an absolute link: the writes reach that folder, and the
# links stay links. The save there is the player's alone (mode 600, which
# wine shows as an access list without Everyone), and stays so.
begin "linked data files are written where the links lead"
dir=$(set_up_case linked)
mkdir "$dir/synced"
mv "$dir/run/GameData.config" "$dir/run/34fsosc.config" "$dir/synced/"
ln -s ../synced/GameData.config "$dir/run/GameData.config"
ln -s "$dir/synced/34fsosc.config" "$dir/run/34fsosc.config"
chmod 600 "$dir/synced/GameData.config"
run_game "$dir" $'3\r\n/save\r\nshit\r\n'
expect_rc "$dir" 0
contains "Game Saved." "$(cat "$dir/out")" || fail "no \"Game Saved.\""
contains "All files already exist." "$(cat "$dir/out")" || fail "the linked files were not seen"
[ -L "$dir/run/GameData.config" ] || fail "the save's link was replaced"
[ -L "$dir/run/34fsosc.config" ] || fail "the record's link was replaced"
expect_content "$dir/synced/GameData.config" "$saved_after_load"
expect_content "$dir/synced/34fsosc.config" "$one_offense"
[ "$(stat -c %a "$dir/synced/GameData.config")" = 600 ] ||
  fail "the save's permissions became $(stat -c %a "$dir/synced/GameData.config")"
ls "$dir/run" "$dir/synced" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run" "$dir/synced")"
finish

# The order that makes a replacement survive a power cut, read from wine's
# trace of every call the game makes into kernel32: each new file is
# flushed (FlushFileBuffers on its handle, before the handle is closed)
# before it is moved over the old one, and the move is written through
# (MOVEFILE_WRITE_THROUGH, 8); a data file written in place (opened with
# OPEN_ALWAYS, 4) is flushed before its handle is closed. Prints the names
# moved over, one a line, without their folders, and "in place NAME" for
# each write in place.
# The trace shows a 32-bit argument as a whole 64-bit register, whose upper
# half may hold anything: only its last eight digits count.
check_write_order() {
  perl -ne '
    next unless /^(\w+):(Call|Ret)\s+KERNEL32\.(CreateFileW|FlushFileBuffers|CloseHandle|MoveFileExW)\((.*)/i;
    my ($thread, $what, $call, $rest) = ($1, $2, $3, $4);
    if ($what eq "Ret") {
      if ($call eq "CreateFileW" && defined $creating{$thread} && $rest =~ /retval=(\w+)/) {
        $file{$1} = $creating{$thread};
      }
      delete $creating{$thread} if $call eq "CreateFileW";
      next;
    }
    if ($call eq "CreateFileW" && $rest =~ /^\w+ L"([^"]*)",\w+,\w+,\w+,(\w+),/) {
      my ($name, $disposition) = ($1, substr($2, -8));
      # A brand-new file (CREATE_NEW) of a temporary name.
      $creating{$thread} = $name if $name =~ /\.tmp$/ && $disposition eq "00000001";
      # A data file opened to be written in place.
      $creating{$thread} = "in place $name"
        if $name =~ /(GameData|34fsosc)\.config$/ && $disposition eq "00000004";
    } elsif ($call eq "FlushFileBuffers" && $rest =~ /^(\w+)\)/) {
      $flushed{$file{$1}} = 1 if defined $file{$1};
    } elsif ($call eq "CloseHandle" && $rest =~ /^(\w+)\)/) {
      my ($handle, $closed) = ($1, $file{$1});
      if (defined $closed && $closed =~ /^in place (.*)/) {
        my $name = $1;
        print STDERR "wrote $name in place unflushed\n" and $bad = 1 unless $flushed{$closed};
        delete $flushed{$closed};
        $name =~ s/.*\\//;
        print "in place $name\n";
      }
      delete $file{$handle};
    } elsif ($call eq "MoveFileExW" && $rest =~ /^\w+ L"([^"]*)",\w+ L"([^"]*)",(\w+)\)/) {
      my ($from, $to, $flags) = ($1, $2, hex substr($3, -8));
      print STDERR "moved $from unflushed\n" and $bad = 1 unless $flushed{$from};
      print STDERR "moved $from without writing through\n" and $bad = 1 unless $flags & 8;
      $to =~ s/.*\\//;
      print "$to\n";
    }
    END { exit($bad ? 1 : 0) }' "$1"
}

begin "each new file is flushed before it is moved, and the move is written through"
dir=$(make_case order)
mkdir -p "$dir/game/DLL"
cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"
(cd "$dir/run" && printf '3\r\n/save\r\nshit\r\n' |
  WINEDEBUG=+relay timeout 300 wine "$dir/game/gloamspirewarrens.exe" >"$dir/out" 2>"$dir/trace")
moved=$(check_write_order "$dir/trace" 2>"$dir/order-problems") ||
  fail "$(cat "$dir/order-problems")"
for name in GameData.config README.txt 34fsosc.config; do
  [ "$(grep -cx "$name" <<<"$moved")" -ge 1 ] || fail "no move over $name in the trace"
done
# The save and the offense write files that are there: under wine, whose
# access list does not show everything of a file, in place.
[ "$(grep -cx "in place GameData.config" <<<"$moved")" -ge 1 ] || fail "the save's write is not in the trace"
[ "$(grep -cx "in place 34fsosc.config" <<<"$moved")" -ge 1 ] || fail "the offense's write is not in the trace"
[ "$(grep -cx GameData.config <<<"$moved")" = 1 ] || fail "the save was replaced under wine"
[ "$(grep -cx 34fsosc.config <<<"$moved")" = 1 ] || fail "the record was replaced under wine"
[ "$case_failed" -eq 0 ] && rm -f "$dir/trace"
finish

# A scanner keeps opening both data files, 30 ms at a time with 25 ms
# between, sharing reading only: while it holds them no rename and no
# write gets through, so each write lands only by trying again in a gap.
# Two runs, each saving six times and recording one offense: every save
# says so, and the record counts every offense.
begin "every write lands while a scanner keeps opening the files"
dir=$(set_up_case scanned)
(cd "$dir/run" && exec wine "$build/scan_files.exe" 30 25 ../stop GameData.config 34fsosc.config \
  >"$dir/scanner.out" 2>&1) &
scanner=$!
if ! wait_for "$dir/scanner.out" '^scanning'; then
  fail "the scanner did not hold the files: $(cat "$dir/scanner.out")"
else
  for run in 1 2; do
    run_game "$dir" $'3\r\n/save\r\n/warp forest\r\n/save\r\n/save\r\n/save\r\nshit\r\n/save\r\n/save\r\n'
    out=$(cat "$dir/out")
    expect_rc "$dir" 0
    [ "$(grep -c 'Game Saved\.' <<<"$out")" = 6 ] || fail "run $run: not six saves: $out"
    contains "Could not save game." "$out" && fail "run $run: a save was reported failed"
    expect_content "$dir/run/34fsosc.config" $'Banned: False\r\nOffenses: '"$run"$'\r\n'
    expect_content "$dir/run/GameData.config" "${saved_after_load/Current Warp: None/Current Warp: Forest}"
  done
fi
touch "$dir/stop"
wait "$scanner"
held=$(sed -n 's/^held //p' "$dir/scanner.out" | tr -d "\r")
[ "${held:-0}" -ge 10 ] || fail "the scanner held the files only ${held:-0} times"
ls "$dir/run" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run")"
finish

# A full disk: a tmpfs with no free block, and one with no free inode. No
# new file fits, but the old files' own blocks take the new bytes, as a
# plain write would put them there. Needs root for the mounts.
check_full_disk() {
  local kind=$1 options=$2 dir out i
  dir=$(make_case "full-$kind")
  mkdir -p "$dir/game/DLL"
  cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"
  if ! mount -t tmpfs -o "$options" tmpfs "$dir/run" 2>/dev/null; then
    echo "skip $current (cannot mount a tmpfs)"
    return
  fi
  run_game "$dir" ""
  expect_setup_files "$dir"
  if [ "$kind" = block ]; then
    dd if=/dev/zero of="$dir/run/filler" bs=4k 2>/dev/null
  else
    for i in $(seq 1 64); do touch "$dir/run/filler-$i" 2>/dev/null || break; done
  fi
  run_game "$dir" $'3\r\n/save\r\nshit\r\n'
  out=$(cat "$dir/out")
  expect_rc "$dir" 0
  contains "Game Saved." "$out" || fail "no \"Game Saved.\""
  contains "Could not save game." "$out" && fail "the save was reported failed"
  expect_content "$dir/run/GameData.config" "$saved_after_load"
  expect_content "$dir/run/34fsosc.config" "$one_offense"
  ls "$dir/run" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run")"
  umount "$dir/run"
}

begin "a disk with no free block still takes the writes"
check_full_disk block size=64k
finish

begin "a disk with no free inode still takes the writes"
check_full_disk inode nr_inodes=16
finish

# A player who wants no save file links it to /dev/null, which wine shows
# as a character device: the saves go there, as a plain write would send
# them, and the link stays. The record is written as ever.
begin "a save linked to /dev/null takes the saves and stays a link"
dir=$(set_up_case devnull)
rm "$dir/run/GameData.config"
ln -s /dev/null "$dir/run/GameData.config"
run_game "$dir" $'3\r\n/save\r\nshit\r\n'
out=$(cat "$dir/out")
expect_rc "$dir" 0
contains "Game Saved." "$out" || fail "no \"Game Saved.\""
contains "Could not save game." "$out" && fail "the save was reported failed"
[ "$(readlink "$dir/run/GameData.config")" = /dev/null ] || fail "the save's link was replaced"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
expect_content "$dir/run/34fsosc.config" "$one_offense"
ls "$dir/run" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run")"
finish

# ---- The writer under wine, side by side with plain writing ------------------
# Wine shows a Linux file's mode, owner and group only in part, so no file
# that is there is replaced: its mode stays as a plain write (the
# plain_write helper, fopen(name, "w")) leaves it, under any umask. A file
# not there yet gets the mode a plain write gives a new file.

# mode_of FILE: its Linux permission bits.
mode_of() { stat -c %a "$1"; }

check_modes_under_umask() {
  local mask=$1 dir mode
  dir=$(make_case "modes-$mask")
  mkdir -p "$dir/game/DLL" "$dir/plain"
  cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"
  (umask "$mask" && run_game "$dir" "")
  (umask "$mask" && cd "$dir/plain" && wine "$build/plain_write.exe" GameData.config "x")
  [ "$(mode_of "$dir/run/GameData.config")" = "$(mode_of "$dir/plain/GameData.config")" ] ||
    fail "umask $mask: a new save is $(mode_of "$dir/run/GameData.config"), a plain write's $(mode_of "$dir/plain/GameData.config")"
  for mode in 644 606 640; do
    chmod "$mode" "$dir/run/GameData.config" "$dir/plain/GameData.config"
    (umask "$mask" && run_game "$dir" $'3\r\n/save\r\n')
    contains "Game Saved." "$(cat "$dir/out")" || fail "umask $mask, mode $mode: no \"Game Saved.\""
    (umask "$mask" && cd "$dir/plain" && wine "$build/plain_write.exe" GameData.config "x")
    [ "$(mode_of "$dir/run/GameData.config")" = "$(mode_of "$dir/plain/GameData.config")" ] ||
      fail "umask $mask: a save of mode $mode became $(mode_of "$dir/run/GameData.config"), a plain write's $(mode_of "$dir/plain/GameData.config")"
  done
  expect_content "$dir/run/GameData.config" "$saved_after_load"
  ls "$dir/run" | grep -q '\.tmp$' && fail "temporary files left: $(ls "$dir/run")"
}

begin "under wine with umask 002 a save keeps its mode as a plain write does"
check_modes_under_umask 002
finish

begin "under wine with umask 022 a save keeps its mode as a plain write does"
check_modes_under_umask 022
finish

# The program in a folder whose name is not ASCII still finds its DLL, and
# the save linked into such a folder is written there, where a killed
# run's leftover is cleared at the start.
begin "a leftover in a folder whose name is not ASCII is cleared"
dir=$(set_up_case non-ascii)
mv "$dir/game" "$dir/Zoë-game"
mkdir "$dir/Zoë"
mv "$dir/run/GameData.config" "$dir/Zoë/"
ln -s "$dir/Zoë/GameData.config" "$dir/run/GameData.config"
leftover="$dir/Zoë/GameData.config.2147483646-0.tmp"
printf 'Level: 1\r\n' >"$leftover"
touch -d '-5 minutes' "$leftover"
(cd "$dir/run" && printf '3\r\n/save\r\n' |
  timeout 120 wine "$dir/Zoë-game/gloamspirewarrens.exe" >"$dir/out" 2>"$dir/err")
out=$(cat "$dir/out")
starts_with "CheckInternet called successfully!" "$out" || fail "the DLL was not found: $(head -c 120 "$dir/out")"
contains "Game Saved." "$out" || fail "no \"Game Saved.\""
[ -e "$leftover" ] && fail "the leftover in the folder is still there"
[ -L "$dir/run/GameData.config" ] || fail "the save's link was replaced"
expect_content "$dir/Zoë/GameData.config" "$saved_after_load"
finish

echo "windows e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
