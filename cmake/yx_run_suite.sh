#!/usr/bin/env bash
# One CTest test: the cases of one GoogleTest filter (a few suites, or part of
# one) in one process.
#
#   yx_run_suite.sh <test executable> <gtest filter>
#
# A failing case is named by GoogleTest's own summary. A run that ends without
# naming why (a crash, a sanitizer report, an exit inside a case, a leak at
# exit) runs every case of the filter again, each in a process of its own, and
# names each one that fails alone; the test fails either way.
set -u
exe=$1
filter=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$exe" --gtest_filter="$filter" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -eq 0 ]; then
  exit 0
fi

# The case that was running when the process ended, if any, and whether
# GoogleTest got as far as naming failed cases.
read -r unfinished named < <(awk '
  $1 == "[" && $3 == "]" {
    name = $4; sub(/,$/, "", name)
    if ($2 == "RUN") running = name
    else if (($2 == "OK" || $2 == "FAILED" || $2 == "SKIPPED") && name == running) running = ""
  }
  /^\[  FAILED  \] [^ ]+\.[^ ]+/ { failed = 1 }
  END { print (running == "" ? "-" : running), (failed ? 1 : 0) }' "$log")

if [ "$unfinished" = "-" ] && [ "$named" = 1 ]; then
  exit "$status"
fi

echo
if [ "$unfinished" != "-" ]; then
  echo "yx_run_suite: the process ended (status $status) inside $unfinished; every case of '$filter' runs again alone"
else
  echo "yx_run_suite: the process failed (status $status) outside every case; every case of '$filter' runs again alone"
fi
cases=$("$exe" --gtest_list_tests --gtest_filter="$filter" | awk '
  /^[^ ]/ && $1 ~ /\.$/ { suite = $1 }
  /^  [^ ]/ { print suite $1 }')
alone_failed=0
for case_name in $cases; do
  if "$exe" --gtest_filter="$case_name" >"$log" 2>&1; then
    echo "yx_run_suite: alone: $case_name passed"
  else
    code=$?
    alone_failed=1
    cat "$log"
    echo "yx_run_suite: alone: $case_name FAILED (status $code)"
  fi
done
if [ "$alone_failed" = 0 ]; then
  echo "yx_run_suite: every case passes alone: the failure comes from the cases run together (state one case leaves for the next)"
fi
exit 1
