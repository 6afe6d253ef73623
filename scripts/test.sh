#!/usr/bin/env bash
# Builds and runs every test: a normal build with warnings as errors, a
# ThreadSanitizer build and an AddressSanitizer + UBSan build, both of which
# also run the stress label; then the fuzzers (clang, libFuzzer) for a minute
# each. The normal build is also installed and built against
# (install_check.sh), and built inside a client's tree (subproject_check.sh);
# first of all, the sources' formatting is checked.
#   scripts/test.sh            all of them
#   scripts/test.sh normal     one of: normal thread address fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh
# The library's sources follow .clang-format.
bash scripts/format.sh --check

builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=(normal thread address fuzz)
jobs=$(nproc)

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"

for b in "${builds[@]}"; do
  case "$b" in
    normal)  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DYKBUS_WERROR=ON); skip='stress' ;;
    # Debian's libzmq is not built with TSan, so tests that run it are left out.
    thread)  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DYKBUS_SANITIZE=thread); skip='stress|no_tsan' ;;
    address) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DYKBUS_SANITIZE=address); skip='stress' ;;
    fuzz)    bash scripts/deps.sh clang libclang-rt-14-dev
             flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang
                    -DCMAKE_CXX_COMPILER=clang++ -DYKBUS_FUZZ=ON) ;;
    *) echo "unknown build: $b" >&2; exit 2 ;;
  esac
  dir="build/$b"
  echo "=== $b build ==="
  cmake -S . -B "$dir" -G Ninja "${flags[@]}"
  cmake --build "$dir" -j "$jobs"
  if [ "$b" = fuzz ]; then bash scripts/fuzz.sh "$dir"; continue; fi
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -LE "$skip")
  # The stress label: under AddressSanitizer, where leaks and use after free
  # are seen, and under ThreadSanitizer, since races show under load. At the
  # default size (YKBUS_STRESS_SCALE 1) the ThreadSanitizer run takes about
  # 3 minutes on 8 cores, well inside CI's time.
  case "$b" in
    address) (cd "$dir" && ctest --output-on-failure -j "$jobs" -L stress) ;;
    thread)  (cd "$dir" && ctest --output-on-failure -j "$jobs" -L stress -LE no_tsan) ;;
  esac
  # What a client module meets: the plain build, installed, and this tree
  # built inside a client's own.
  if [ "$b" = normal ]; then
    bash scripts/install_check.sh "$dir"
    bash scripts/subproject_check.sh
  fi
done
