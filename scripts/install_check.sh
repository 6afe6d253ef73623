#!/usr/bin/env bash
# Installs a configured build into a scratch prefix and builds client
# modules against that prefix alone, as a client's tree would: every
# installed header on its own and together, the demo host as a CMake project
# of its own through find_package(ykbus), and a one-file host with only
# `pkg-config --cflags --libs ykbus`. No include path may reach the sources.
#   scripts/install_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$1
scratch="$root/build/install_check"
prefix="$scratch/prefix"

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
cxx=${CXX:-c++}
warnings=(-Wall -Wextra -Werror)

# Every include path of a consumer is the prefix's or the system's.
check_includes() {
  local where=$1
  shift
  local path
  for path in "$@"; do
    case "$path" in
      "$prefix"/*) ;;
      "$root"|"$root"/*) echo "$where: include path into the sources: $path" >&2; exit 1 ;;
    esac
  done
}

# Headers: each alone, then all in their order and in reverse. bus_topics.h
# needs client_constants.h before it, so it always gets it first.
mapfile -t headers < <(cd "$prefix/include" && find . -name '*.h' -printf '%P\n' | sort)
first="common/client_constants.h"
units=()
for h in "${headers[@]}"; do
  if [ "$h" = common/bus_topics.h ]; then units+=("$first $h"); else units+=("$h"); fi
done
forward=("$first")
for h in "${headers[@]}"; do [ "$h" = "$first" ] || forward+=("$h"); done
reverse=()
for ((i = ${#forward[@]} - 1; i > 0; i--)); do reverse+=("${forward[$i]}"); done
reverse=("$first" "${reverse[@]}")
units+=("${forward[*]}" "${reverse[*]}")
for unit in "${units[@]}"; do
  printf '#include "%s"\n' $unit | "$cxx" -x c++ -fsyntax-only "${warnings[@]}" \
    -I"$prefix/include" - || { echo "headers do not compile: $unit" >&2; exit 1; }
done
echo "install check: ${#headers[@]} headers compile alone, in order and in reverse"

# The versioned file, its SONAME link and the unversioned link for the
# linker; a host records the SONAME.
lib="$prefix/lib/libykbus_helper_export.so"
major=$(sed -n 's/^#define YKBUS_VERSION_MAJOR //p' "$prefix/include/ykbus_helper_export/ykbus_version.h")
version=$(sed -n 's/^#define YKBUS_VERSION_STRING "\(.*\)"$/\1/p' \
          "$prefix/include/ykbus_helper_export/ykbus_version.h")
for f in "$lib" "$lib.$major" "$lib.$version"; do
  [ -e "$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
[ -L "$lib" ] && [ -L "$lib.$major" ] && [ ! -L "$lib.$version" ] \
  || { echo "expected $lib -> .$major -> .$version" >&2; exit 1; }
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libykbus_helper_export.so.$major" ] || [ "$major" != 1 ]; then
  echo "SONAME is '$soname', not libykbus_helper_export.so.1" >&2
  exit 1
fi
echo "install check: SONAME $soname, version $version"

# The demo host through the CMake package, finding nothing but the prefix.
cmake -S examples -B "$scratch/demo" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_FLAGS="${warnings[*]}" \
  >"$scratch/demo-configure.log"
found=$(sed -n 's/^ykbus_DIR:PATH=//p' "$scratch/demo/CMakeCache.txt")
if [ "$found" != "$prefix/lib/cmake/ykbus" ]; then
  echo "find_package(ykbus) found $found, not the prefix's package" >&2
  exit 1
fi
cmake --build "$scratch/demo" >"$scratch/demo-build.log" \
  || { cat "$scratch/demo-build.log" >&2; exit 1; }
mapfile -t paths < <(grep -o -- '-I[^ "]*\|-isystem [^ "]*' "$scratch/demo/compile_commands.json" \
                     | sed 's/^-I//; s/^-isystem //')
check_includes "demo host" "${paths[@]}"
"$scratch/demo/ykbus_demo_host" >"$scratch/demo.log" || { cat "$scratch/demo.log" >&2; exit 1; }
echo "install check: demo host built with find_package(ykbus) and passed"

# A one-file host with pkg-config alone.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a flags <<<"$(pkg-config --cflags --libs ykbus)"
mapfile -t paths < <(printf '%s\n' "${flags[@]}" | sed -n 's/^-I//p')
check_includes "pkg-config host" "${paths[@]}"
"$cxx" "${warnings[@]}" -o "$scratch/pkg_config_host" examples/pkg_config_host.cc "${flags[@]}"
LD_LIBRARY_PATH="$prefix/lib" "$scratch/pkg_config_host"
echo "install check: one-file host built with pkg-config alone and passed"

# The version header in a host, against the package's version.
pc_version=$(pkg-config --modversion ykbus)
cat >"$scratch/version_host.cc" <<'EOF_CC'
#include <cstdio>
#include <cstring>

#include "ykbus_helper_export/ykbus_version.h"

static_assert(YKBUS_VERSION_MAJOR >= 1 && YKBUS_VERSION_MINOR >= 0 && YKBUS_VERSION_PATCH >= 0);

int main(int argc, char** argv) {
  std::printf("%s\n", YKBUS_VERSION_STRING);
  return argc == 2 && std::strcmp(argv[1], YKBUS_VERSION_STRING) == 0 ? 0 : 1;
}
EOF_CC
"$cxx" -std=c++20 "${warnings[@]}" -I"$prefix/include" -o "$scratch/version_host" \
  "$scratch/version_host.cc"
"$scratch/version_host" "$pc_version" >/dev/null \
  || { echo "ykbus_version.h does not say $pc_version" >&2; exit 1; }
echo "install check: ykbus_version.h compiles and says $pc_version, as ykbus.pc does"

# A host that opens the library by its unversioned name, through the
# install's link (the test build's dlopen host, when the tests were built).
dlopen_host="$build/tests/ykbus_process_end_dlopen_host"
if [ -x "$dlopen_host" ]; then
  bash tests/process_end/run_repeated.sh 3 60 "$dlopen_host" "$lib" >"$scratch/dlopen.log" \
    || { cat "$scratch/dlopen.log" >&2; exit 1; }
  echo "install check: dlopen of the installed libykbus_helper_export.so passed"
fi
