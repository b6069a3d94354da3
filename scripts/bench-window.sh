#!/usr/bin/env bash
# The two windows side by side: the time from start to the window shown (the Qt window on Linux,
# the Win32 window under Wine, each on a virtual display of its own), the size of the programs
# and the CPU time each spends in an idle minute (the window open, no run: utime + stime from
# /proc/<pid>/stat; under Wine also the Wine server's). Not part of the tests.
#
# Usage: scripts/bench-window.sh [idle seconds]   (default 60; builds what it needs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux=${KLX_BUILD_DIR:-$top/build}
win=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}
idle=${1:-60}
starts=3
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

cmake --build "$linux" --target klx56-update >/dev/null
"$top/scripts/build-windows.sh" klx56-update >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/display.sh"
start_display 1024x768 "$work" pids || exit 1
# The user's own settings are neither read nor changed.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

# shown_after PID: milliseconds from $t0 until a window of the program is shown.
shown_after() {
  while ! xdotool search --onlyvisible --name '^KLX56 Firmware Update' >/dev/null 2>&1; do
    kill -0 "$1" 2>/dev/null || { echo "bench-window: the program ended" >&2; return 1; }
    sleep 0.005
  done
  echo $(($(now_ms) - t0))
}
# idle_cpu PID...: the CPU milliseconds of the processes over $idle seconds.
idle_cpu() {
  local before=0 after=0 pid
  for pid in "$@"; do before=$((before + $(ticks "$pid"))); done
  sleep "$idle"
  for pid in "$@"; do after=$((after + $(ticks "$pid"))); done
  echo $(((after - before) * 1000 / hz))
}
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  while xdotool search --onlyvisible --name '^KLX56 Firmware Update' >/dev/null 2>&1; do sleep 0.05; done
}

echo "Qt window (Linux, xcb on Xvfb):"
times=()
for _ in $(seq $starts); do
  t0=$(now_ms)
  QT_QPA_PLATFORM=xcb "$linux/ui/klx56-update" >/dev/null 2>&1 &
  qt=$!
  pids+=($qt)
  times+=("$(shown_after $qt)")
  stop $qt
done
echo "  start to window shown: ${times[*]} ms"
# Once, a start right after the previous one ended aborted before its window was shown (not seen
# again); a second try keeps the figure.
for _ in 1 2; do
  t0=$(now_ms)
  QT_QPA_PLATFORM=xcb "$linux/ui/klx56-update" >/dev/null 2>"$work/qt.err" &
  qt=$!
  pids+=($qt)
  shown_after $qt >/dev/null && break
  sed 's/^/  qt: /' "$work/qt.err" >&2
done
sleep 2
echo "  CPU in $idle s idle: $(idle_cpu $qt) ms"
stop $qt
echo "  program: $(stat -c %s "$linux/ui/klx56-update") bytes (with debugging sections)"

echo "Win32 window (Windows build under Wine):"
export WINEPREFIX=$win/wine-bench-window-prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# The server and Wine's own services keep running between the starts, as on a desktop where
# Wine is in use; the first start after wineboot is not counted.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
"$wineserver" -p 2>/dev/null
times=()
for run in $(seq $((starts + 1))); do
  t0=$(now_ms)
  "$wine" "$win/ui/klx56-update.exe" >/dev/null 2>&1 &
  w=$!
  pids+=($w)
  shown=$(shown_after $w)
  [ "$run" = 1 ] || times+=("$shown")
  stop $w
done
echo "  start to window shown: ${times[*]} ms (Wine server already running)"
"$wine" "$win/ui/klx56-update.exe" >/dev/null 2>&1 &
w=$!
pids+=($w)
shown_after $w >/dev/null
sleep 2
# This prefix's server: the one working in the folder Wine names after the prefix's device and
# inode (other prefixes on the machine have servers of their own).
server_dir=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
server=
for pid in $(pgrep wineserver); do
  [[ "$(readlink "/proc/$pid/cwd")" == */"$server_dir" ]] && server=$pid
done
[ -n "$server" ] || { echo "bench-window: no Wine server working in $server_dir" >&2; exit 1; }
read -r program_ms server_ms < <(
  a=$(ticks $w)
  b=$(ticks "$server")
  sleep "$idle"
  echo $((($(ticks $w) - a) * 1000 / hz)) $((($(ticks "$server") - b) * 1000 / hz))
)
echo "  CPU in $idle s idle: $program_ms ms (program), $server_ms ms (Wine server)"
stop $w
stripped=$work/klx56-update.exe
x86_64-w64-mingw32-strip --strip-debug -o "$stripped" "$win/ui/klx56-update.exe"
echo "  program: $(stat -c %s "$win/ui/klx56-update.exe") bytes, $(stat -c %s "$stripped") as installed (without debugging sections)"
