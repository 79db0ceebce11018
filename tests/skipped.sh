#!/usr/bin/env bash
# The tests a CTest run skipped, each with its reason, read from the run's
# JUnit report (ctest --output-junit FILE). CTest names a skipped test but
# shows none of its output, where the reason is: GoogleTest prints it after
# "Skipped" (what GTEST_SKIP() was given), a test script on a "SKIP: " line.
#
#   skipped.sh JUNIT_FILE
#
# Prints nothing when no test was skipped; always exits 0, so a make target
# can end with it and still give CTest's status.
set -u
report=${1:?usage: skipped.sh JUNIT_FILE}
[ -f "$report" ] || exit 0

awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&#10;/, " ", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function attribute(line, key,    m) {
    if (match(line, key "=\"[^\"]*\"")) return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
    return ""
  }
  function add(reason) {
    if (reason == "") return
    why = why == "" ? reason : why "; " reason
  }
  function finish() {
    if (!skipped) return
    if (why == "") why = message
    lines[++count] = "  " name ": " why
  }
  /^[ \t]*<testcase / {
    finish()
    name = attribute($0, "name"); skipped = ($0 ~ /status="notrun"/)
    why = ""; message = ""; inOutput = 0; inReason = 0
  }
  skipped && /<skipped / { message = attribute($0, "message") }
  skipped && /<system-out>/ { inOutput = 1; sub(/.*<system-out>/, "") }
  skipped && inOutput {
    line = $0
    last = sub(/<\/system-out>.*/, "", line)
    line = unescape(line)
    if (line ~ /^\[  SKIPPED \]/) inReason = 0
    else if (inReason) { gsub(/^[ \t]+|[ \t]+$/, "", line); add(line) }
    else if (line ~ /: Skipped$/) inReason = 1
    else if (line ~ /^SKIP: /) add(substr(line, 7))
    if (last) inOutput = 0
  }
  END {
    finish()
    if (count == 0) exit
    printf "\n%d test%s skipped, and why:\n", count, count == 1 ? "" : "s"
    for (i = 1; i <= count; ++i) print lines[i]
  }
' "$report"
exit 0
