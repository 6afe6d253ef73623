#!/usr/bin/env bash
# Runs each fuzzer of a YKBUS_FUZZ build for a bounded time, side by side,
# on a scratch copy of the committed seeds (the repository is not written).
#   scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
seconds=${2:-${YKBUS_FUZZ_SECONDS:-60}}
fuzzers=(wire_format chat_msg_item)

targets=()
for f in "${fuzzers[@]}"; do targets+=("ykbus_${f}_fuzzer"); done

cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for f in "${fuzzers[@]}"; do
  cp -r "tests/fuzz/corpus/$f" "$scratch/$f"
  mkdir "$scratch/$f.crash"
  "$dir/fuzz/ykbus_${f}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$scratch/$f.crash/" "$scratch/$f" \
    >"$scratch/$f.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!fuzzers[@]}"; do
  f=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$f.log")
    echo "fuzz $f: ${runs:-?} executions in ${seconds} s, no failure"
  else
    echo "fuzz $f: FAILED" >&2
    tail -n 60 "$scratch/$f.log" >&2
    for artifact in "$scratch/$f.crash"/*; do
      if [ -e "$artifact" ]; then echo "input (base64):" >&2; base64 "$artifact" >&2; fi
    done
    status=1
  fi
done
exit $status
