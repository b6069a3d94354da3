#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "${KLX_BUILD_DIR:-$top/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600

# Once more with AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer, then a short
# bounded run of every fuzz target. KLX_SKIP_SANITIZERS=1 or KLX_SKIP_FUZZ=1 leave them out.
if [ "${KLX_SKIP_SANITIZERS:-0}" != 1 ]; then
  "$top/scripts/ci-sanitizers.sh"
fi
if [ "${KLX_SKIP_FUZZ:-0}" != 1 ]; then
  "$top/scripts/ci-fuzz.sh"
fi
