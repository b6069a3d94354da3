#!/usr/bin/env bash
# Configures and builds into build/ (or $KLX_BUILD_DIR); further arguments go to CMake.
#
#   scripts/build.sh [--with-tests] [CMAKE_OPTION...]
#
# The tests and the benchmarks need packages that only "scripts/install-deps.sh test" installs:
# they are built with --with-tests, or when the build folder has built them before (so that a
# build folder of the tests never ends up with test programs older than the code).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KLX_BUILD_DIR:-$top/build}
with_tests=OFF
if [ "${1:-}" = "--with-tests" ]; then
  with_tests=ON
  shift
elif [ -d "$build/tests" ]; then
  with_tests=ON
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KLX_BUILD_TYPE:-RelWithDebInfo} \
  -DKLX_BUILD_TESTS=$with_tests -DKLX_BUILD_BENCH=$with_tests "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
