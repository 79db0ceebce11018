#!/usr/bin/env bash
# CI's closing lines (.ci/summary) on runs that fail in each way a run can:
# a CTest suite with failed tests, read from a real JUnit report of a small
# CTest project made here (so a change in CTest's report shows); a suite
# outside CTest; a CTest suite whose build broke before any report was
# written, with and without the output of a real broken build (a small
# project of two sources, one of which fails to compile, built by ninja with
# g++, in a folder with a space, a quote, a $ and a non-ASCII letter in its
# name). Each case gives the summary's whole output and exit status.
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

# A build that breaks: the first error is in a header, a second one follows
# in the source that includes it; the other source builds. Paths are shown
# from the folder the summary runs in.
cd "$work" || exit 1
broken="odd 'name' \$x ä/broken"
mkdir -p "$broken"
cat >"$broken/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(broken CXX)
add_executable(broken good.cpp bad.cpp)
CMAKE
printf 'int good() { return 1; }\n' >"$broken/good.cpp"
printf '// A header\nint bad() { return undeclared_name; }\n' >"$broken/bad.h"
printf '#include "bad.h"\nint main() { return also_undeclared; }\n' >"$broken/bad.cpp"
# (In the C locale, g++ quotes with plain quotes.)
LC_ALL=C "$cmake" -G Ninja -S "$broken" -B "$broken/build" -DCMAKE_CXX_COMPILER=g++ \
  >"$work/broken.log" 2>&1 &&
  ! LC_ALL=C "$cmake" --build "$broken/build" -j 1 >>"$work/broken.log" 2>&1 ||
  { echo "FAIL: the broken fixture did not configure, or built"; cat "$work/broken.log"; exit 1; }
# A configure step that breaks.
mkdir -p "$work/unconfigured"
printf 'cmake_minimum_required(VERSION 3.21)\nproject(unconfigured NONE)\nno_such_command()\n' \
  >"$work/unconfigured/CMakeLists.txt"
! "$cmake" -S "$work/unconfigured" -B "$work/unconfigured/build" >"$work/unconfigured.log" 2>&1 ||
  { echo "FAIL: the unconfigured fixture configured"; exit 1; }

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

check "a broken build names its failed target and first compiler error" 1 \
  "ci: failed tests:
  test: no test ran, its build broke (below)
ci: broken builds:
  test: FAILED: CMakeFiles/broken.dir/bad.cpp.o
  test: $broken/bad.h:2:20: error: 'undeclared_name' was not declared in this scope
  dist: FAILED: CMakeFiles/broken.dir/bad.cpp.o
  dist: $broken/bad.h:2:20: error: 'undeclared_name' was not declared in this scope
ci: failed suites: test dist
ci: 1 passed, 2 failed" \
  "test${tab}1${tab}$work/no-such-report.xml${tab}$work/broken.log" \
  "fuzz${tab}0${tab}${tab}$work/broken.log" "dist${tab}2${tab}${tab}$work/broken.log"

check "a broken configure step names CMake's error and its message" 1 \
  "ci: failed tests:
  test-windows: no test ran, its build broke (below)
ci: broken builds:
  test-windows: CMake Error at CMakeLists.txt:3 (no_such_command): Unknown CMake command \"no_such_command\".
ci: failed suites: test-windows
ci: 0 passed, 1 failed" \
  "test-windows${tab}1${tab}$work/no-such-report.xml${tab}$work/unconfigured.log"

exit $status
