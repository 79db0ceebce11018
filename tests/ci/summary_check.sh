#!/usr/bin/env bash
# CI's closing lines (.ci/summary) on runs that fail in each way a run can:
# a CTest suite with failed tests, read from a real JUnit report of a small
# CTest project made here (so a change in CTest's report shows); a suite
# outside CTest; a CTest suite whose build broke before any report was
# written. Each case gives the summary's whole output and exit status.
#
#   summary_check.sh SUMMARY CMAKE CTEST
set -u
usage="usage: summary_check.sh SUMMARY CMAKE CTEST"
summary=${1:?$usage}
cmake=${2:?$usage}
ctest=${3:?$usage}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A CTest suite: one test passes, two fail (one by its time limit), one is
# skipped; the names are GoogleTest's, as gtest_discover_tests gives them.
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(fake NONE)
enable_testing()
add_test(NAME e2e.Pipes.ReadsTheMenu COMMAND true)
add_test(NAME e2e.Pipes.EndsAtTheEnd COMMAND sh -c "echo 'expected <1> & got 2'; exit 1")
add_test(NAME "e2e.Rows/PlainWriting.Succeeds/Full" COMMAND sleep 30)
set_tests_properties("e2e.Rows/PlainWriting.Succeeds/Full" PROPERTIES TIMEOUT 1)
add_test(NAME e2e.RealTerminal.Title COMMAND sh -c "echo 'SKIP: no tmux'; exit 77")
set_tests_properties(e2e.RealTerminal.Title PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
"$cmake" -S "$work/project" -B "$work/build" >/dev/null || { echo "FAIL: cmake"; exit 1; }
"$ctest" --test-dir "$work/build" --output-junit "$work/failing.xml" >/dev/null 2>&1
failing_status=$?
"$ctest" --test-dir "$work/build" -R ReadsTheMenu --output-junit "$work/passing.xml" >/dev/null 2>&1 ||
  { echo "FAIL: the passing CTest run failed"; exit 1; }
[ $failing_status -ne 0 ] && [ -f "$work/failing.xml" ] && [ -f "$work/passing.xml" ] ||
  { echo "FAIL: the fake CTest runs gave no reports"; exit 1; }

status=0
# check NAME EXPECTED_EXIT EXPECTED_OUTPUT RESULT_LINE...
check() {
  local name=$1 want_exit=$2 want=$3 got got_exit
  shift 3
  printf '%s\n' "$@" >"$work/results"
  got=$("$summary" "$work/results")
  got_exit=$?
  if [ "$got" = "$want" ] && [ $got_exit -eq "$want_exit" ]; then
    echo "ok   $name"
  else
    echo "FAIL: $name: exit $got_exit (expected $want_exit), output:"
    printf '%s\n' "$got" | sed 's/^/  |/'
    echo "expected:"
    printf '%s\n' "$want" | sed 's/^/  |/'
    status=1
  fi
}
tab=$'\t'

check "every suite passes" 0 \
  "ci: 3 passed, 0 failed" \
  "test${tab}0${tab}$work/passing.xml" "fuzz${tab}0${tab}" "dist${tab}0${tab}"

check "only a suite outside CTest fails" 1 \
  "ci: failed suites: fuzz
ci: 2 passed, 1 failed" \
  "test${tab}0${tab}$work/passing.xml" "fuzz${tab}1${tab}" "dist${tab}0${tab}"

check "failed tests, a failed suite outside CTest, a broken build" 1 \
  "ci: failed tests:
  test: e2e.Pipes.EndsAtTheEnd
  test: e2e.Rows/PlainWriting.Succeeds/Full
  test-windows: no test failed, yet the suite did (see its output above)
ci: failed suites: install test fuzz test-windows
ci: 2 passed, 5 failed" \
  "install${tab}100${tab}" "test${tab}$failing_status${tab}$work/failing.xml" "fuzz${tab}1${tab}" \
  "dist${tab}0${tab}" "test-windows${tab}2${tab}$work/no-such-report.xml"

exit $status
