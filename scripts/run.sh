#!/usr/bin/env bash
# Builds the programs and runs an update: against a real logger when --port is given, otherwise
# against the simulated logger. With a display the desktop window opens; without one the
# command-line tool runs the update.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${KLX_BUILD_DIR:-$top/build}

port=""
if [ "${1:-}" = "--port" ] && [ -n "${2:-}" ]; then
  port=$2
  shift 2
fi

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "$port" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  "$build/sim/klx56-sim" --preset 6 >"$fifo" &
  sim_pid=$!
  exec 3<"$fifo"
  rm -f "$fifo"
  read -r port <&3
  echo "Simulated KLX56 logger on $port"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/ui/klx56-update" ]; then
  "$build/ui/klx56-update" --port "$port" "$@"
else
  "$build/cli/klx56-cli" update --port "$port" --yes "$@"
fi
