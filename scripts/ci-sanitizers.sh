#!/usr/bin/env bash
# Builds the core tests once more with AddressSanitizer + UndefinedBehaviorSanitizer and runs them,
# then the worker and notification tests with ThreadSanitizer. A short fault soak runs under each,
# so the updater's threads, the real serial port and the simulated logger are checked together.
#
# Usage: scripts/ci-sanitizers.sh [--build-only] [asan|tsan]...   (default: both)
#   --build-only: configure and build, run nothing (scripts/test.sh builds while the main suite,
#   which mostly waits on the line, runs).
# Build directories: build-asan, build-tsan (or $KLX_ASAN_DIR, $KLX_TSAN_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KLX_JOBS:-$(nproc)}
areas=(protocol link bootloader firmware app sim cli reliability)

# Test executables of the core areas, as their CMakeLists.txt declare them.
core_test_targets() {
  for area in "${areas[@]}"; do
    f="$top/tests/$area/CMakeLists.txt"
    [ -f "$f" ] || continue
    grep -ho 'add_executable([A-Za-z0-9_-]*' "$f" | sed 's/add_executable(//' |
      while read -r t; do
        # Test binaries only: the soak's driver is run on its own below, and the programs some
        # tests start (a build of the tool with other fixed folders) are built by their tests.
        case "$t" in *_tests) echo "$area/$t" ;; esac
      done
  done
}

# -O1 with line tables only: the sanitizer builds compile about twice as fast as with full debug
# information at -O2, and the reports still name file and line.
configure() {
  local dir=$1 sanitizer=$2
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DKLX_BUILD_UI=OFF \
    -DKLX_BUILD_BENCH=OFF -DKLX_SANITIZE="$sanitizer" >/dev/null
}

# Runs one gtest binary with a time bound; prints a one-line result.
run_binary() {
  local dir=$1 bin=$2 filter=${3:-*}
  local started=$SECONDS
  local log="$dir/sanitizer-logs/$(basename "$bin").log"
  mkdir -p "$dir/sanitizer-logs"
  if (cd "$(dirname "$dir/tests/$bin")" &&
      timeout 900 "$dir/tests/$bin" --gtest_filter="$filter" >"$log" 2>&1); then
    echo "  ok    $bin ($(grep -ho '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" | head -1), $((SECONDS - started)) s)"
  else
    echo "  FAIL  $bin (log: $log)"
    tail -n 40 "$log"
    return 1
  fi
}

run_soak() {
  local dir=$1 runs=$2
  local log="$dir/sanitizer-logs/fault-soak.log"
  mkdir -p "$dir/sanitizer-logs"
  if timeout 900 "$dir/tests/reliability/klx_fault_soak" --runs "$runs" --seed 4242 \
      --allowance-ms 100 >"$log" 2>&1; then
    echo "  ok    fault soak, $runs runs: $(grep -E '^(mismatches|hangs)' "$log" | tr -s ' ' | tr '\n' ' ')"
  else
    echo "  FAIL  fault soak (log: $log)"
    tail -n 60 "$log"
    return 1
  fi
}

asan() {
  local dir=${KLX_ASAN_DIR:-$top/build-asan}
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($dir)"
  configure "$dir" address
  mapfile -t tests < <(core_test_targets)
  local targets=(klx56-sim klx56-cli klx_fault_soak)
  for t in "${tests[@]}"; do targets+=("$(basename "$t")"); done
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
  [ "$build_only" = 0 ] || return 0
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # The port check's network cases measure how late a device server hands on the simulator's
  # replies (ser2net's packing delay against the wire's time); with the simulator instrumented
  # too its bytes come late enough to change that measurement, so they run in the normal build
  # only. Its other cases (pseudo-terminals, a held port, a refused user) stay here.
  local -A filters=([cli/cli_check_tests]='*-CheckEndToEnd.NetworkPorts')
  local failed=0
  for t in "${tests[@]}"; do run_binary "$dir" "$t" "${filters[$t]:-*}" || failed=1; done
  run_soak "$dir" "${KLX_ASAN_SOAK_RUNS:-10}" || failed=1
  return $failed
}

tsan() {
  local dir=${KLX_TSAN_DIR:-$top/build-tsan}
  echo "== ThreadSanitizer ($dir)"
  configure "$dir" thread
  # The worker thread, its notifications and the front end's use of them; two runs side by side.
  local tests=(link/link_worker_tests bootloader/bootloader_tests app/app_tests
               cli/cli_unit_tests reliability/reliability_tests reliability/concurrent_runs_tests)
  local existing=() targets=(klx56-sim klx_fault_soak)
  for t in "${tests[@]}"; do
    if grep -q "add_executable($(basename "$t")" "$top/tests/$(dirname "$t")/CMakeLists.txt" 2>/dev/null; then
      existing+=("$t")
      targets+=("$(basename "$t")")
    fi
  done
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
  [ "$build_only" = 0 ] || return 0
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  # A name lookup (getaddrinfo_a) runs on helper threads glibc starts by itself, which
  # ThreadSanitizer never sees being made: their first malloc crashes it. The test that looks up
  # "localhost" through the system stays with the other builds; the numeric addresses of all
  # other network tests are never looked up. So does the station's check that one device server
  # given as 127.0.0.1 and as LOCALHOST is one slot or one port.
  local -A filters=([link/link_worker_tests]='*-SocketPort.TheProgramsOpenerTakesTheSchemeInAnyCaseAndLooksUpLocalhost'
                    [cli/cli_unit_tests]='*-SlotOption.TwoSlotsOfOneNameOrOnePortAreRefused:SchemePortNames.ANetworkPortGivenTwiceIsFoundInAnySpelling')
  local failed=0
  for t in "${existing[@]}"; do run_binary "$dir" "$t" "${filters[$t]:-*}" || failed=1; done
  run_soak "$dir" "${KLX_TSAN_SOAK_RUNS:-6}" || failed=1
  return $failed
}

build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
which=("$@")
[ ${#which[@]} -gt 0 ] || which=(asan tsan)
status=0
for w in "${which[@]}"; do
  start=$SECONDS
  case "$w" in
    asan) asan || status=1 ;;
    tsan) tsan || status=1 ;;
    *) echo "unknown sanitizer run: $w" >&2; exit 2 ;;
  esac
  echo "   ($w took $((SECONDS - start)) s)"
done
exit $status
