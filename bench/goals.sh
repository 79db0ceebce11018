# shellcheck shell=bash
# Sourced by run.sh and run_win32.sh: each figure against its goal, the
# machine's load beside the figures, and the exit status at the end. A figure
# that misses its goal is reported; the run fails on it only when
# BENCH_STRICT=1 (`make bench STRICT=1`), since on a machine shared with
# other work a ratio can miss by load alone.

goals_met=0
goals_missed=0
goals_missed_names=""

# load_now: the load averages over 1, 5 and 15 minutes.
load_now() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }

# goal NAME VALUE OP LIMIT: prints "(goal OP LIMIT)  PASS" or "... MISS" and
# counts it; OP is >= or <=.
goal() {
  local mark=PASS
  if awk -v v="$2" -v op="$3" -v t="$4" 'BEGIN { exit !(op == ">=" ? v >= t : v <= t) }'; then
    goals_met=$((goals_met + 1))
  else
    mark=MISS
    goals_missed=$((goals_missed + 1))
    goals_missed_names="$goals_missed_names, $1"
  fi
  printf '(goal %s %s)  %s\n' "$3" "$4" "$mark"
}

# goals_end LOAD_AT_START: the load then and now, the count of goals met, and
# the exit status: 1 for a miss in a strict run, else 0.
goals_end() {
  printf '%-16s %s (1, 5, 15 min) at the start, %s at the end, on %s cores\n' \
    "load average" "$1" "$(load_now)" "$(nproc)"
  printf '%s of %s goals met' "$goals_met" "$((goals_met + goals_missed))"
  if [ "$goals_missed" -eq 0 ]; then
    echo
    return 0
  fi
  echo "; missed: ${goals_missed_names#, }"
  if [ "${BENCH_STRICT:-0}" = 1 ]; then
    echo "a strict run (BENCH_STRICT=1) fails on a miss"
    return 1
  fi
  echo "not a failure: on a busy machine a ratio can miss by load alone; BENCH_STRICT=1 fails on a miss"
  return 0
}
