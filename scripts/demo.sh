#!/usr/bin/env bash
# Builds the library and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYKBUS_WERROR=ON >/dev/null
cmake --build build/normal -j "$(nproc)"
if [ -x build/normal/examples/demo_host ]; then
  exec build/normal/examples/demo_host "$@"
fi
