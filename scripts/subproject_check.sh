#!/usr/bin/env bash
# Builds tests/subproject_client, a client's tree that adds this repository
# with add_subdirectory, and checks that ykbus stays out of the client's way:
# its configure does not look for GoogleTest, its build has no tests, demo
# or benchmark of ours (and no target clash with its own base_test), its
# ctest runs its one test, and its install puts nothing of ykbus in the
# prefix. No network; only the library's own sources are built.
#   scripts/subproject_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scratch="$(pwd)/build/subproject_check"
build="$scratch/build"
prefix="$scratch/prefix"

rm -rf "$scratch"
mkdir -p "$scratch"
cmake -S tests/subproject_client -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >"$scratch/configure.log" || { cat "$scratch/configure.log" >&2; exit 1; }
if grep -q '^GTest_DIR\|^GTEST_' "$build/CMakeCache.txt"; then
  echo "subproject check: the client's configure looked for GoogleTest" >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)" >"$scratch/build.log" \
  || { cat "$scratch/build.log" >&2; exit 1; }

# Of ours, only the library and the static libraries it is made of.
mapfile -t ours < <(ninja -C "$build" -t targets all | sed -n 's/^\(ykbus_[a-z_]*\): phony$/\1/p' \
                    | sort -u)
for t in "${ours[@]}"; do
  case "$t" in
    ykbus_helper_export|ykbus_core|ykbus_common|ykbus_base) ;;
    *) echo "subproject check: the client's build has our target $t" >&2; exit 1 ;;
  esac
done

tests=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ "$tests" != base_test ]; then
  echo "subproject check: the client's ctest lists, instead of base_test alone:" >&2
  echo "$tests" >&2
  exit 1
fi
(cd "$build" && ctest --output-on-failure >"$scratch/ctest.log") \
  || { cat "$scratch/ctest.log" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
installed=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
if [ "$installed" != bin/base_test ]; then
  echo "subproject check: the client's install holds, besides bin/base_test:" >&2
  echo "$installed" >&2
  exit 1
fi
echo "subproject check: the client's ctest ran its one test; its install holds bin/base_test alone"
