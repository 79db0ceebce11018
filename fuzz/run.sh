#!/usr/bin/env bash
# Bounded libFuzzer runs of every fuzz target built in BUILD-FOLDER (the fuzz
# preset's build-fuzz/), SECONDS each; `make fuzz` runs it.
#
#   fuzz/run.sh [build-folder [seconds]]     (defaults: build-fuzz, 60)
#
# Each target grows its own working corpus in BUILD-FOLDER/corpus/TARGET from
# a copy of the committed seeds (which are never written); crashes land in
# BUILD-FOLDER/artifacts/TARGET, the whole log in BUILD-FOLDER/TARGET.log.
# Standard input is /dev/null, so no error box can wait for Enter, and the
# sessions' folders go to /dev/shm where it exists (no disk syncs). The exit
# status is 1 when any target found something. The dictionaries are the ones
# the fuzz build wrote beside the targets (fuzz/TARGET.dict with the game's
# banned words added).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-fuzz}" && pwd) || exit 2
seconds=${2:-60}

tmp=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=/dev/shm; fi

failed=""
for target in fuzz_banned_words fuzz_ban_record fuzz_session; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/$target.log
  if [ ! -f "$build/$target.dict" ]; then
    echo "fuzz: $build/$target.dict is missing; configure the fuzz preset first" >&2
    exit 2
  fi
  mkdir -p "$corpus" "$artifacts"
  cp "$root/fuzz/corpus/$target"/* "$corpus/"
  echo "fuzz: $target for $seconds s (log: $log)"
  if TMPDIR="$tmp" "$build/$target" -max_total_time="$seconds" -timeout=10 \
      -max_len=16384 -dict="$build/$target.dict" -artifact_prefix="$artifacts/" \
      "$corpus" </dev/null >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || tail -n 1 "$log"
  else
    tail -n 60 "$log"
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz: findings in:$failed; inputs in $build/artifacts/"
  exit 1
fi
