#!/usr/bin/env bash
# How the Win32 station view keeps up with a full bench (not part of the tests): 64 simulated
# loggers (one klx56-sim process) on COM5 to COM68 under Wine, all plugged in, the station
# started with --yes. It reports the time from a notification's post in a run's thread to its
# tile drawn on the screen (median, 99th percentile and worst, from the window's own record:
# KLX_STATION_DRAW_TIMES) and the window process's CPU time per slot over the whole bench.
#
# KLX_SCREEN=WxH sets the virtual screen (default 1920x1080); KLX_STATION_SCREENSHOT=FILE takes a
# picture of the window when half the loggers have their run log line.
#
# Usage: scripts/windows/bench-station.sh [COUNT] [SIM OPTIONS...]   (default 64, unpaced)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
window=$win/ui/klx56-update.exe
count=${1:-64}
shift || true

[ -x "$sim_program" ] || { echo "bench-station: $sim_program is missing" >&2; exit 1; }
[ -f "$window" ] || { echo "bench-station: $window is missing" >&2; exit 1; }

wine_prefix wine-station-bench
start_display "${KLX_SCREEN:-1920x1080}" "$work" suite_pids
wine_boot

"$sim_program" --count "$count" --preset 6 "$@" >"$work/sims" 2>"$work/sims.err" &
sims=$!
suite_pids+=($sims)
for _ in $(seq 100); do
  [ "$(wc -l <"$work/sims")" -ge "$count" ] && break
  sleep 0.05
done

"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
{
  echo 'Windows Registry Editor Version 5.00'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Wine\Ports]'
  i=5
  while read -r pty; do
    echo "\"COM$i\"=\"$pty\""
    i=$((i + 1))
  done <"$work/sims"
} >"$work/ports.reg"
"$wine" regedit /S "Z:${work//\//\\}\\ports.reg" >/dev/null 2>&1
wine_restart
wait_device_map || fail "Wine wrote no device map of the serial ports within 10 s"
{
  echo 'Windows Registry Editor Version 5.00'
  echo
  echo '[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]'
  for i in $(seq 0 $((count - 1))); do echo "\"\\\\Device\\\\VCP$i\"=\"COM$((i + 5))\""; done
} >"$work/devicemap.reg"
"$wine" regedit /S "Z:${work//\//\\}\\devicemap.reg" >/dev/null 2>&1

times=$work/draw-times.txt
rm -f "$times"
begin=$SECONDS
KLX_STATION_DRAW_TIMES="Z:${times//\//\\}" "$wine" "$window" --station --yes \
  --log "Z:${work//\//\\}\\runs.log" >"$work/window.log" 2>&1 &
launcher=$!
suite_pids+=($launcher)
# The window's own process (Wine starts the program as a process of that name).
proc=
for _ in $(seq 200); do
  proc=$(pgrep -n -f 'klx56-update.exe --station' | head -n 1) || true
  [ -n "$proc" ] && break
  sleep 0.1
done
# Until every logger has its line in the run log (the picture half-way).
shot=${KLX_STATION_SCREENSHOT:-}
for _ in $(seq 6000); do
  lines=$({ tr -d '\r' <"$work/runs.log"; } 2>/dev/null | wc -l) || true
  [ "$lines" -ge "$count" ] && break
  if [ -n "$shot" ] && [ "$lines" -ge $((count / 2)) ]; then
    import -window root "$shot" && echo "the picture: $shot"
    shot=
  fi
  sleep 0.1
done
wall=$((SECONDS - begin))
ticks=$(awk '{print $14 + $15}' "/proc/$proc/stat" 2>/dev/null || echo 0)
hz=$(getconf CLK_TCK)
main=$(xdotool search --onlyvisible --name '^KLX56 [Ss]tation' | head -n 1)
xdotool windowfocus "$main" key alt+F4 || true
for _ in $(seq 300); do
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done

passed=$(grep -c '"code":0,' "$work/runs.log" || true)
echo "slots: $count, passed: $passed, wall time: ${wall} s"
echo "window process CPU (its runs' threads included): $(awk -v t="$ticks" -v h="$hz" -v n="$count" \
  'BEGIN { printf "%.3f s in all, %.1f ms per slot", t / h, 1000 * t / h / n }')"
if [ -s "$times" ]; then
  sed -n 's/^# window thread CPU us \([0-9]*\).*/\1/p' "$times" | tr -d '\r' |
    awk -v n="$count" '{ printf "window thread CPU: %.3f s in all, %.1f ms per slot\n", $1 / 1e6, $1 / 1e3 / n }'
  grep '^taken ' "$times" | cut -d' ' -f2 | sort -n | awk '{ v[NR] = $1 } END {
    p = int(NR * 0.99); if (p < 1) p = 1
    printf "notification to its handling: %d samples, median %.2f ms, 99th %.2f ms, worst %.2f ms\n",
      NR, v[int((NR + 1) / 2)] / 1000, v[p] / 1000, v[NR] / 1000 }'
  grep -v '^#\|^taken' "$times" | sort -n | awk '{ v[NR] = $1 } END {
    p = int(NR * 0.99); if (p < 1) p = 1
    printf "notification to tile drawn: %d samples, median %.2f ms, 99th %.2f ms, worst %.2f ms\n",
      NR, v[int((NR + 1) / 2)] / 1000, v[p] / 1000, v[NR] / 1000 }'
else
  echo "no draw times were written"
fi
