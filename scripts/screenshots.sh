#!/usr/bin/env bash
# Pictures of the window for the user guide (docs/images/*.png), taken from the real
# klx56-update against klx56-sim on a virtual display, with a window manager for the frames; then
# those of the Win32 window klx56-update.exe under Wine (win32-*.png), which draws its own frames,
# on a COM port mapped to the simulator's terminal.
# Run it again whenever the window changes; it is not part of the tests.
#
#   scripts/screenshots.sh            (pictures into docs/images, or $KLX_SCREENSHOT_DIR)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KLX_BUILD_DIR:-$top/build}
win=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}
out=${KLX_SCREENSHOT_DIR:-$top/docs/images}

if [ -z "${KLX_SCREENSHOT_INNER:-}" ]; then
  "$top/scripts/install-deps.sh" screenshots
  "$top/scripts/build.sh" -DKLX_BUILD_PACKAGE=OFF
  "$top/scripts/build-windows.sh" klx56-update
  KLX_SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  [ -n "${WINEPREFIX:-}" ] && /usr/lib/wine/wineserver -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

# A settings folder of its own: the user's real settings are neither read nor changed.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
export QT_QPA_PLATFORM=xcb

openbox >"$work/openbox.log" 2>&1 &
openbox_pid=$!
pids+=($openbox_pid)
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

fail() {
  echo "screenshots: $*" >&2
  exit 1
}

# Starts the simulated logger with the given options; sets $port to its pseudo-terminal.
start_sim() {
  local fifo=$work/sim.$RANDOM
  mkfifo "$fifo"
  "$build/sim/klx56-sim" "$@" >"$fifo" &
  pids+=($!)
  exec 3<"$fifo"
  read -r -t 10 port <&3 || fail "the simulated logger did not start"
  cat <&3 >/dev/null &
  pids+=($!)
  exec 3<&-
}

# Starts the window on $port; sets $main to its X window.
start_window() {
  "$build/ui/klx56-update" --port "$port" "$@" >"$work/window.log" 2>&1 &
  window_pid=$!
  pids+=($window_pid)
  main=$(xdotool search --sync --onlyvisible --name '^KLX56 Firmware Update' | head -n 1)
  sleep 0.5 # first paint
}

stop_window() {
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
}

# The first visible window named like $1 other than the main window, waited for up to $2 s.
wait_window() {
  local name=$1 seconds=$2 w
  for _ in $(seq $((seconds * 10))); do
    for w in $(xdotool search --onlyvisible --name "$name" 2>/dev/null); do
      [ "$w" != "$main" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  fail "no window \"$name\" within $seconds s"
}

# x y width height of a window with its frame.
frame_of() {
  local w=$1 x y width height ext
  x=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$w" | awk '/Absolute upper-left Y/ {print $4}')
  width=$(xwininfo -id "$w" | awk '/Width:/ {print $2}')
  height=$(xwininfo -id "$w" | awk '/Height:/ {print $2}')
  ext=$(xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9, ]*$' | tr -d ' ')
  [ -n "$ext" ] || ext=0,0,0,0
  IFS=, read -r left right topx bottom <<<"$ext"
  echo $((x - left)) $((y - topx)) $((width + left + right)) $((height + topx + bottom))
}

# A picture of the given windows, cut from the screen around their frames.
shot() {
  local file=$1 w x0=100000 y0=100000 x1=0 y1=0 x y width height
  shift
  sleep 0.3 # let the windows paint
  for w in "$@"; do
    read -r x y width height < <(frame_of "$w")
    ((x < x0)) && x0=$x
    ((y < y0)) && y0=$y
    ((x + width > x1)) && x1=$((x + width))
    ((y + height > y1)) && y1=$((y + height))
  done
  import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$out/$file"
  echo "  $out/$file"
}

# The Update button: the first one in the focus chain after the port list.
press_update() {
  xdotool windowactivate --sync "$main"
  xdotool mousemove --window "$main" 5 5
  xdotool key --window "$main" Tab space
}

echo "== Normal mode"
start_sim --preset 6 --usb-latency-ms 16
start_window
shot window-normal.png "$main"
press_update
question=$(wait_window '^Confirm$' 10)
shot window-question.png "$main" "$question"
xdotool key Return
# Behind an adapter at its default latency a run lasts long enough to be caught halfway.
sleep 4
shot window-progress.png "$main"
done_box=$(wait_window '^KLX56 Firmware Update' 120)
shot window-success.png "$main" "$done_box"
stop_window

echo "== A port that is not there"
port=/dev/ttyUSB9
start_window
press_update
wait_window '^Confirm$' 10 >/dev/null
xdotool key Return
failed_box=$(wait_window '^KLX56 Firmware Update' 30)
shot window-port-not-ready.png "$main" "$failed_box"
stop_window

echo "== Internal mode"
mkdir -p "$XDG_CONFIG_HOME/Orvanta"
printf '[General]\nintern=%s\n' "$(sed -n 's/^KLX_ACCESS_VALUE:STRING=//p' "$build/CMakeCache.txt")" >"$XDG_CONFIG_HOME/Orvanta/Klx.conf"
start_sim --preset 6
start_window
report=$(wait_window '^Report$' 10)
press_update
wait_window '^KLX56 Firmware Update' 120 >/dev/null
xdotool key Return
# The report from its first line: identity, board and the image chosen.
xdotool mousemove --window "$report" 60 40 click --repeat 400 --delay 1 4
shot window-internal.png "$main" "$report"
stop_window

echo "== The Win32 window under Wine"
# Wine draws the frames itself, as Windows does, and its windows take the keys once they have the
# X focus; a window manager would take that focus back.
kill "$openbox_pid" 2>/dev/null || true
wine=/usr/lib/wine/wine64
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
start_sim --preset 6
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$port" /f >/dev/null 2>&1
# Wine reads its port mapping when its server starts.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true

# Keys reach a window that Wine draws once it has the X focus.
win_keys() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
  xdotool key --delay 50 "$@"
}
start_win32_window() {
  "$wine" "$win/ui/klx56-update.exe" --port COM5 >"$work/win32.log" 2>&1 &
  window_pid=$!
  pids+=($window_pid)
  main=$(xdotool search --sync --onlyvisible --name '^KLX56 Firmware Update' | head -n 1)
  sleep 1 # first paint
}
stop_win32_window() {
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
}

start_win32_window
shot win32-normal.png "$main"
stop_win32_window

"$wine" reg add 'HKCU\Software\Orvanta\Klx' /v intern /t REG_DWORD /d \
  "$(sed -n 's/^KLX_ACCESS_VALUE:STRING=//p' "$build/CMakeCache.txt")" /f >/dev/null 2>&1
start_win32_window
report=$(wait_window '^Report$' 10)
# The focus starts in the port box; Enter presses Update. The internal mode asks nothing.
win_keys "$main" Return
done_box=$(wait_window '^KLX56 Firmware Update' 120)
win_keys "$done_box" Return
# The report with its last lines: the result and the version the logger reports.
shot win32-internal.png "$main" "$report"
stop_win32_window
