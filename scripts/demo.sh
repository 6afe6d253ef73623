#!/usr/bin/env bash
# Builds the library and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYKBUS_WERROR=ON
cmake --build build/normal -j "$(nproc)"
demo=build/normal/examples/ykbus_demo_host
if [ ! -x "$demo" ]; then
  echo "demo.sh: no demo executable at $demo after the build" >&2
  exit 1
fi
exec "$demo" "$@"
