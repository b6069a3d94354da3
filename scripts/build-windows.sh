#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-windows/ (or $KLX_WINDOWS_BUILD_DIR):
# cli/klx56-cli.exe, ui/klx56-update.exe (the Win32 window: there is no Qt for mingw-w64 in
# Debian), the core's test programs and the Windows benchmark; see docs/windows.md.
#
# Usage: scripts/build-windows.sh [target...]   (default: all)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KLX_BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
nice -n 10 cmake --build "$build" -j"${KLX_JOBS:-$(nproc)}" "${targets[@]}"
