#!/usr/bin/env bash
# The update's time beyond the prescribed pauses, per exchange: the Linux build on the simulated
# logger's pseudo-terminal next to the Windows build under Wine on a COM port mapped to the same
# kind of terminal. Wine's own cost (its server, its serial layer) is part of the Windows figure.
#
# Usage: scripts/bench-windows.sh [rounds]   (default 3; builds what it needs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux=${KLX_BUILD_DIR:-$top/build}
win=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}
rounds=${1:-3}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

cmake --build "$linux" --target klx56-sim update_port_bench >/dev/null
"$top/scripts/build-windows.sh" update_port_bench >/dev/null

export WINEPREFIX=$win/wine-bench-prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1

sim_pids=()
cleanup() {
  for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  return 0
}
trap cleanup EXIT

# start_sim FILE: a logger with the newest image's board; its terminal is the file's first line.
# (Not in a command substitution: the pid must reach the cleanup.)
start_sim() {
  "$linux/sim/klx56-sim" --preset 6 >"$1" 2>/dev/null &
  sim_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$1" ] && break
    sleep 0.05
  done
}

work=$(mktemp -d)
start_sim "$work/linux.sim"
start_sim "$work/windows.sim"
linux_pty=$(head -n 1 "$work/linux.sim")
win_pty=$(head -n 1 "$work/windows.sim")
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$win_pty" /f >/dev/null 2>&1
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
# Started here so that its messages on the way out do not land in the output.
"$wineserver" -p 2>/dev/null

echo "Linux ($linux_pty):"
"$linux/bench/bootloader/update_port_bench" --port "$linux_pty" --rounds "$rounds"
echo "Windows under Wine (COM5 -> $win_pty):"
"$wine" "$win/bench/bootloader/update_port_bench.exe" --port COM5 --rounds "$rounds" | tr -d '\r'
rm -rf "$work"
