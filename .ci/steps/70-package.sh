#!/usr/bin/env bash
# The library as clients take it, for Linux and for Windows (cross-built, run
# under Wine): built and installed to a scratch prefix, then the consumer
# project in tests/consumer is built against the installed package and run,
# and built again with the source tree as a subproject and run. The
# subproject build also checks that a parent gets the libraries only. On
# Linux the consumer is also compiled through pkg-config, and must depend on
# both libraries by their versioned names.
set -euo pipefail
source_dir="$PWD"
scratch="$(mktemp -d)"
stop_wine_and_clean() {
  for prefix in "$scratch"/*/wineprefix; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_wine_and_clean EXIT

consume() { # name, then cmake arguments of the consumer project
  local build="$scratch/$1"
  shift
  cmake -S "$source_dir/tests/consumer" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure --no-tests=error
}

# Compiles the consumer with the flags pkg-config gives for the installed
# package at $1, and runs it.
consume_through_pkg_config() {
  local build="$scratch/linux-pkg-config"
  mkdir -p "$build"
  export PKG_CONFIG_PATH="$1/lib/pkgconfig"
  # shellcheck disable=SC2046 # the flags are words
  c++ -std=c++17 -Wall -Wextra -Werror "$source_dir/tests/consumer/MaterialClient.cpp" \
    $(pkg-config --cflags --libs ZORMatVisuAlgo) \
    -Wl,-rpath,"$(pkg-config --variable=libdir ZORMatVisuAlgo)" -o "$build/MaterialClient"
  "$build/MaterialClient"
  local needed
  needed=$(readelf -d "$build/MaterialClient" | sed -n 's/.*(NEEDED).*\[\(libZOR.*\)\]/\1/p' | sort)
  if [ "$needed" != $'libZORMatVisuAlgo.so.1\nlibZORPlatform.so.1' ]; then
    echo "the consumer needs: $needed; expected libZORMatVisuAlgo.so.1 and libZORPlatform.so.1" >&2
    return 1
  fi
}

for platform in linux windows; do
  echo "--- $platform"
  platform_args=()
  if [ "$platform" = windows ]; then
    platform_args=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/ZORMingw64Toolchain.cmake")
  fi
  library="$scratch/$platform-library"
  prefix="$scratch/$platform-prefix"
  cmake -S "$source_dir" -B "$library" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${platform_args[@]}" -DBUILD_TESTING=OFF \
    -DZORMATVISUALGO_BUILD_TOOLS=OFF -DZORMATVISUALGO_BUILD_BENCHMARKS=OFF
  cmake --build "$library"
  cmake --install "$library" --prefix "$prefix"

  consume "$platform-installed" "${platform_args[@]}" -DCMAKE_PREFIX_PATH="$prefix"
  consume "$platform-subproject" "${platform_args[@]}" -DZORMATVISUALGO_SOURCE_DIR="$source_dir"
  if [ "$platform" = linux ]; then
    consume_through_pkg_config "$prefix"
  fi
done
