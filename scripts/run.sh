#!/usr/bin/env bash
# Builds the programs and runs an update.
#
#   scripts/run.sh [--port PORT] [OPTION...]
#   scripts/run.sh --loggers N [OPTION...]
#
# Without --port a simulated KLX56 logger (klx56-sim, the board of the newest built-in image) is
# started on a pseudo-terminal and the update runs against it; with --port PORT it runs against
# the real logger on PORT. With a display the desktop window opens with that port selected in its
# port list (further options go to klx56-update, e.g. mf:+); without a display the command-line
# tool runs the update (further options go to "klx56-cli update", e.g. --format).
#
# With --loggers N, N simulated loggers (one klx56-sim --count N) are updated at once by one
# "klx56-cli update" with a --port for each (further options go to it, e.g. --json).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The programs only: the tests, benchmarks and the package (and the packages they need) come
# with scripts/test.sh; a build folder that has built the tests keeps building them.
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" -DKLX_BUILD_PACKAGE=OFF
build=${KLX_BUILD_DIR:-$top/build}

port=""
loggers=1
if [ "${1:-}" = "--port" ] && [ -n "${2:-}" ]; then
  port=$2
  shift 2
elif [ "${1:-}" = "--loggers" ]; then
  if ! [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || [ "$2" -gt 64 ]; then
    echo "--loggers takes a number from 1 to 64" >&2
    exit 2
  fi
  loggers=$2
  shift 2
fi
ports=()

sim_pid=""
fifo_dir=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  [ -n "$fifo_dir" ] && rm -rf "$fifo_dir"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "$port" ]; then
  # The simulator prints its pseudo-terminal as its first line.
  fifo_dir=$(mktemp -d)
  mkfifo "$fifo_dir/out"
  "$build/sim/klx56-sim" --count "$loggers" --preset 6 >"$fifo_dir/out" &
  sim_pid=$!
  exec 3<"$fifo_dir/out"
  for _ in $(seq "$loggers"); do
    if ! read -r -t 10 port <&3 || [ -z "$port" ]; then
      echo "The simulated logger did not start." >&2
      exit 1
    fi
    ports+=(--port "$port")
    # With several, standard output is klx56-cli's alone (it may carry --json).
    if [ "$loggers" -gt 1 ]; then
      echo "Simulated KLX56 logger on $port" >&2
    else
      echo "Simulated KLX56 logger on $port"
    fi
  done
  # Keep draining its output so that it can never block on a full pipe.
  cat <&3 >/dev/null &
  exec 3<&-
fi

if [ "$loggers" -gt 1 ]; then
  "$build/cli/klx56-cli" update "${ports[@]}" --yes "$@"
  exit $?
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/ui/klx56-update" ]; then
  "$build/ui/klx56-update" --port "$port" "$@"
else
  "$build/cli/klx56-cli" update --port "$port" --yes "$@"
fi
