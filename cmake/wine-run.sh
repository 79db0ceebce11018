#!/usr/bin/env bash
# Runs one Windows program of the build under wine: the emulator CMake and
# CTest use for the cross-built tests.
#
# On a loaded machine a wine start now and then fails before the program
# runs at all: a failure code within a few hundredths of a second and
# nothing on standard output. Every program run this way (a test binary
# and its test listing) prints to standard output as soon as it starts, so
# such a start is told apart from a failing test and is tried again, at
# most twice; a program that printed anything is never run a second time.
#
# The program's output and errors go to files and are passed on when it has
# ended: a wine server or service that it starts (when none runs yet) inherits
# them and outlives it, and must not hold the caller's pipes open after it.
set -u
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
for attempt in 1 2 3; do
  "$@" >"$out" 2>>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ]; then break; fi
  echo "wine-run: wine ended with $status before the program printed anything (start $attempt of 3)" >>"$err"
done
cat "$out"
cat "$err" >&2
exit "$status"
