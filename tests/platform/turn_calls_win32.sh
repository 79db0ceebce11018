#!/usr/bin/env bash
# The system calls of a chat turn under wine, read from wine's trace of every
# call into a Windows DLL (WINEDEBUG=+relay), as the Linux suite reads them
# from strace: each ntdll.Nt* call is one system call. A turn runs from one
# opening of the ban record to the next; the reads of standard input are left
# out, as they come once per buffer of input, not per turn. At most five: the
# record's open, its type query, one read, its close, and the one write of the
# echo with the next prompt.
#
#   turn_calls_win32.sh BUILD_DIR
set -u

build=$(cd "${1:?usage: turn_calls_win32.sh BUILD_DIR}" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

dir="$build/turn-calls-win32"
rm -rf "$dir"
mkdir -p "$dir/game/DLL" "$dir/run"
cp "$build/gloamspirewarrens.exe" "$dir/game/"
cp "$build/DLL/ServerHandler.dll" "$dir/game/DLL/"

# A first start writes the data files; the traced run then goes straight to
# the command loop (3, Load Game) and chats.
(cd "$dir/run" && WINEDEBUG=-all timeout 120 wine "$dir/game/gloamspirewarrens.exe" \
  </dev/null >/dev/null 2>&1)
(cd "$dir/run" && printf '3\r\nhello\r\nwell met\r\n/warp cave\r\nfarewell\r\n' |
  WINEDEBUG=+relay timeout 240 wine "$dir/game/gloamspirewarrens.exe" >"$dir/out" 2>"$dir/trace")
status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: the traced game ended with $status"
  exit 1
fi
if ! grep -q $'> \\[Global\\] : /warp cave\r\n> ' "$dir/out"; then
  echo "FAIL: no echo of the chat in the output: $(head -c 300 "$dir/out" | od -c | head -5)"
  exit 1
fi

# One line a turn: the system calls from one opening of the record to the
# next, on the thread that opened it, without those made inside a read of
# standard input (msvcrt._read of descriptor 0).
perl -ne '
  next unless /^(\w+):(Call|Ret)\s+([\w.]+)\((.*)/;
  my ($thread, $what, $call, $args) = ($1, $2, $3, $4);
  if ($what eq "Call" && $call eq "KERNEL32.CreateFileW" && $args =~ /L"34fsosc\.config"/) {
    print join(" ", @turn), "\n" if defined $main;
    $main = $thread;
    @turn = ();
  }
  next unless defined $main && $thread eq $main;
  if ($call eq "msvcrt._read") {
    $input = ($what eq "Call" && $args =~ /^0+,/) ? 1 : 0;
    next;
  }
  push @turn, substr($call, 6) if $what eq "Call" && !$input && $call =~ /^ntdll\.Nt(?!CurrentTeb)/;
' "$dir/trace" >"$dir/turns"

turns=$(wc -l <"$dir/turns")
# The opening of the record in the start-up check, the turn that reads the
# menu's leftover newline, then the three chat turns; the last one ends at
# the end of input, with no opening after it.
if [ "$turns" -lt 5 ]; then
  echo "FAIL: only $turns turns found in the trace"
  exit 1
fi
failed=0
# The last three whole turns, each of which echoes a chat line.
while read -r -a calls; do
  if [ "${#calls[@]}" -gt 5 ]; then
    echo "FAIL: a chat turn made ${#calls[@]} system calls: ${calls[*]}"
    failed=1
  else
    echo "ok   a chat turn made ${#calls[@]} system calls: ${calls[*]}"
  fi
done < <(tail -n 3 "$dir/turns")
[ "$failed" -eq 0 ] && rm -rf "$dir"
exit "$failed"
