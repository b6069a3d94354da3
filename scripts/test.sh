#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" test
"$top/scripts/build.sh" --with-tests -DKLX_BUILD_PACKAGE=ON
cd "${KLX_BUILD_DIR:-$top/build}"
# The main suite mostly waits on its lines and simulated loggers: the other builds (sanitizers,
# the Windows cross build, the fuzz targets) use the cores meanwhile. Their runs come later; a
# build that failed here fails again there, in view.
background_builds=()
if [ "${KLX_SKIP_SANITIZERS:-0}" != 1 ]; then
  "$top/scripts/ci-sanitizers.sh" --build-only >sanitizer-build.log 2>&1 &
  background_builds+=($!)
fi
if [ "${KLX_SKIP_WINDOWS:-0}" != 1 ]; then
  "$top/scripts/build-windows.sh" >windows-build.log 2>&1 &
  background_builds+=($!)
fi
if [ "${KLX_SKIP_FUZZ:-0}" != 1 ]; then
  "$top/scripts/ci-fuzz.sh" --build-only >fuzz-build.log 2>&1 &
  background_builds+=($!)
fi
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600 | tee ctest-output.txt
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' ctest-output.txt | tail -n 1 || true)

# The Debian package: built, checked, installed and removed again (KLX_SKIP_PACKAGE=1: not).
[ "${KLX_SKIP_PACKAGE:-0}" = 1 ] || "$top/scripts/check-package.sh"

# The Windows tests time the line: they start once the builds are done.
for build in "${background_builds[@]}"; do
  wait "$build" || echo "a background build failed (build/*-build.log); it is built again below"
done

# The Windows build under Wine: its test programs, and klx56-cli.exe end to end against the
# simulated logger over Wine COM ports. KLX_SKIP_WINDOWS=1 leaves it out.
windows_status=0
if [ "${KLX_SKIP_WINDOWS:-0}" != 1 ]; then
  "$top/scripts/test-windows.sh" || windows_status=$?
fi

# Once more with AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer, side by side
# (each mostly waits on its own clock and lines), then a short bounded run of every fuzz target.
# KLX_SKIP_SANITIZERS=1 or KLX_SKIP_FUZZ=1 leave them out.
if [ "${KLX_SKIP_SANITIZERS:-0}" != 1 ]; then
  "$top/scripts/ci-sanitizers.sh" asan >asan-run.log 2>&1 &
  asan_run=$!
  "$top/scripts/ci-sanitizers.sh" tsan >tsan-run.log 2>&1 &
  tsan_run=$!
  sanitizer_status=0
  wait "$asan_run" || sanitizer_status=1
  wait "$tsan_run" || sanitizer_status=1
  cat asan-run.log tsan-run.log
  [ "$sanitizer_status" = 0 ] || exit 1
fi
if [ "${KLX_SKIP_FUZZ:-0}" != 1 ]; then
  "$top/scripts/ci-fuzz.sh"
fi

# The main suite's count, last, for whoever reads only the closing line.
if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
  echo "tests: $((BASH_REMATCH[2] - BASH_REMATCH[1])) passed, ${BASH_REMATCH[1]} failed"
fi
if [ $windows_status != 0 ]; then
  echo "Windows tests under Wine failed (see above)"
  exit $windows_status
fi
