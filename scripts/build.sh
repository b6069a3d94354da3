#!/usr/bin/env bash
# Configures and builds into build/ (or $KLX_BUILD_DIR): everything, unless the caller's CMake
# options (passed on) leave parts out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KLX_BUILD_DIR:-$top/build}
# Set every time: the cache keeps what an earlier caller chose.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KLX_BUILD_TYPE:-RelWithDebInfo} \
  -DKLX_BUILD_TESTS=ON -DKLX_BUILD_BENCH=ON -DKLX_BUILD_PACKAGE=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
