#!/usr/bin/env bash
# Builds (RelWithDebInfo, build/normal) and runs the full side-by-side
# benchmark; arguments go to the benchmark (e.g. --short, --reps 7).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYKBUS_WERROR=ON
cmake --build build/normal -j "$(nproc)" --target ykbus_bench
exec build/normal/bench/ykbus_bench "$@"
