#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer + UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each for a bounded time from its seed corpus in fuzz/corpus/<target>/.
# Prints executions and coverage per target; any crash, leak or sanitizer report fails the run
# and leaves the input that caused it in build-fuzz/artifacts/.
#
# Usage: scripts/ci-fuzz.sh [--build-only] [seconds per target]   (default 30, or $KLX_FUZZ_SECONDS)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
dir=${KLX_FUZZ_DIR:-$top/build-fuzz}
seconds=${1:-${KLX_FUZZ_SECONDS:-30}}
jobs=${KLX_JOBS:-$(nproc)}
# Every fuzz/<name>_fuzzer.cpp is a target, run from its seeds in fuzz/corpus/<name>/.
targets=()
for f in "$top"/fuzz/*_fuzzer.cpp; do
  name=$(basename "$f" _fuzzer.cpp)
  [ -d "$top/fuzz/corpus/$name" ] || { echo "ci-fuzz: fuzz/corpus/$name/ holds no seeds" >&2; exit 1; }
  targets+=("$name")
done

cxx=${KLX_FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || { echo "ci-fuzz: $cxx not found" >&2; exit 1; }
CXX=$cxx cmake -S "$top/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$jobs"
[ "$build_only" = 0 ] || exit 0

mkdir -p "$dir/artifacts"
# All targets at once: each gets its full time on the clock, and the machine's cores are shared.
pids=()
for t in "${targets[@]}"; do
  # The checked-in seeds stay as they are; what the run finds goes to a working corpus.
  work="$dir/corpus/$t"
  mkdir -p "$work"
  timeout $((seconds + 120)) "$dir/${t}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$t-" -rss_limit_mb=2048 -timeout=20 \
    "$work" "$top/fuzz/corpus/$t" >"$dir/$t.log" 2>&1 &
  pids+=($!)
done

status=0
printf '%-16s %12s %10s %10s %8s  %s\n' target executions exec/s coverage features result
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$dir/$t.log"
  rc=0
  wait "${pids[$i]}" || rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || true)
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || true)
  if [ $rc -eq 0 ] && ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    result=ok
  else
    result="FAIL (log: $log)"
    status=1
  fi
  printf '%-16s %12s %10s %10s %8s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$result" != ok ]; then
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -20 || true
  fi
done
exit $status
