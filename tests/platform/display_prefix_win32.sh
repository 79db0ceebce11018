#!/usr/bin/env bash
# The display test's own wine prefix after a first boot that was cut short:
# system.reg is there, system32 is not. The next run of display_win32.sh must
# see that, make the prefix again and pass.
#
#   display_prefix_win32.sh BUILD_DIR
#
# Uses the prefix display_win32.sh keeps in BUILD_DIR (CTest runs this after
# that test, never beside it). Exits 77 (skipped) when display_win32.sh skips.
set -u

build=$(cd "${1:?usage: display_prefix_win32.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
prefix="$build/wine-prefix-display"
log="$build/display-prefix.log"

# A prefix to cut short, if no earlier run left one.
if [ ! -f "$prefix/system.reg" ]; then
  bash "$here/display_win32.sh" "$build" >"$log" 2>&1
  rc=$?
  [ "$rc" -eq 77 ] && { cat "$log"; exit 77; }
  [ "$rc" -eq 0 ] || { cat "$log"; echo "FAIL: the first run, which sets the prefix up, failed"; exit 1; }
fi

WINEPREFIX="$prefix" wineserver -k 2>/dev/null
WINEPREFIX="$prefix" wineserver -w 2>/dev/null
rm -rf "$prefix/drive_c/windows/system32"
[ -f "$prefix/system.reg" ] || { echo "FAIL: no system.reg in $prefix"; exit 1; }

bash "$here/display_win32.sh" "$build" >"$log" 2>&1
rc=$?
cat "$log"
[ "$rc" -eq 77 ] && exit 77
[ "$rc" -eq 0 ] || { echo "FAIL: the run after the cut-short boot failed (exit code $rc)"; exit 1; }
grep -q "is incomplete: rebuilding it" "$log" || { echo "FAIL: the prefix was not rebuilt"; exit 1; }
[ -f "$prefix/drive_c/windows/system32/kernel32.dll" ] ||
  { echo "FAIL: the rebuilt prefix has no system32/kernel32.dll"; exit 1; }
echo "ok   a prefix left without system32 was rebuilt, and the display test passed in it"
