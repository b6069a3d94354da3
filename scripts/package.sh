#!/usr/bin/env bash
# Builds the Debian package klx56-update_<version>_amd64.deb in build/ (or $KLX_BUILD_DIR) and
# prints its path as the last line.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KLX_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh" package
"$top/scripts/build.sh" -DKLX_BUILD_PACKAGE=ON
log="$build/package.log"
if ! cmake --build "$build" --target package >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/klx56-update_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package.sh: $deb was not made" >&2; exit 1; }
echo "$deb"
