#!/usr/bin/env bash
# Runs one process-end case again and again: every run must end with status
# 0 within its time limit. Prints the failing run's output.
#   run_repeated.sh RUNS SECONDS_PER_RUN COMMAND [ARGS...]
set -u
runs=$1
limit=$2
shift 2
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for ((run = 1; run <= runs; run++)); do
  timeout -k 5 "$limit" "$@" >"$output" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    [ "$status" -eq 124 ] && echo "run $run of $runs did not end within ${limit} s"
    echo "run $run of $runs ended with status $status: $*"
    tail -n 60 "$output"
    exit 1
  fi
done
echo "$runs runs of '$*' ended with status 0"
