#!/usr/bin/env bash
# The Win32 window klx56-update.exe under Wine on a virtual display, driven with the keyboard
# against klx56-sim on COM ports mapped to the simulators' pseudo-terminals: the window in the
# normal and the internal mode, a whole update, Cancel, a logger gone mid-run, the overview and
# Enter on a focused button.
#
# Wine draws the windows itself (X11 Driver\Managed=N): no window manager is needed, and a window
# gets the keys once it has the X focus (xdotool windowfocus; windowactivate needs a window
# manager). The texts of the window's message dialogs and the overview's rows are read from
# Wine's traces of the windows and the list it makes (WINEDEBUG +win, +listview).
#
# Needs the Linux build (klx56-sim) in build/ or $KLX_BUILD_DIR and the Windows build in
# build-windows/ (or $KLX_WINDOWS_BUILD_DIR). Wine runs in a throw-away prefix of its own and on a
# display of its own, so that it can run beside the other Wine suites. Called by
# scripts/test-windows.sh.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
window=$win/ui/klx56-update.exe

[ -x "$sim_program" ] || { echo "test-window: $sim_program is missing; build Linux first" >&2; exit 1; }
[ -f "$window" ] || { echo "test-window: $window is missing; build Windows first" >&2; exit 1; }

wine_prefix wine-window

start_display 1024x768 "$work" suite_pids

wine_boot
echo "   Wine prefix ready after $((SECONDS - started)) s (display $DISPLAY)"

# An adapter at its default latency makes a run last long enough to be caught while the logger
# is programmed.
start_sim update --preset 6
start_sim cancel --preset 6 --usb-latency-ms 16
start_sim removed --preset 4 --usb-latency-ms 16

"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "${pty[update]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "${pty[cancel]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "${pty[removed]}" /f >/dev/null 2>&1
# Wine reads its port mapping when its server starts.
wine_restart

main=
window_pid=
# start_window NAME ARGS...: klx56-update.exe, its standard error (Wine's traces) in NAME.log;
# sets main to its X window once that is shown.
start_window() {
  local name=$1
  shift
  log=$work/$name.log
  WINEDEBUG=-all,+win,+listview "$wine" "$window" "$@" >"$log" 2>&1 &
  window_pid=$!
  suite_pids+=($window_pid)
  main=
  for _ in $(seq $((bound * 10))); do
    main=$(xdotool search --onlyvisible --name '^KLX56 Firmware Update' 2>/dev/null | head -n 1) || true
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ]
}
# stop_window: Alt+F4 closes the window as its close box does; a window still there after the
# bound is killed.
stop_window() {
  [ -n "$window_pid" ] || return 0
  keys alt+F4 2>/dev/null || true
  for _ in $(seq $((bound * 10))); do
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$window_pid" 2>/dev/null; then
    fail "the window did not close on Alt+F4"
    kill "$window_pid" 2>/dev/null || true
  fi
  wait "$window_pid" 2>/dev/null || true
  window_pid=
}
# keys KEY...: the keys to the main window.
keys() {
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
  xdotool key --delay 50 "$@"
}
# visible_other NAME: a shown window titled like NAME other than the main window.
visible_other() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    [ "$w" != "$main" ] && { echo "$w"; return 0; }
  done
  return 1
}
# A dialog's text: the static control the window made in it, as Wine traces its creation
# (CreateWindowEx with the text and the class STATIC).
dialog_shown() {
  tr -d '\r' <"$log" | grep -F 'L"STATIC"' | grep -qF -- "$1"
}
# wait_dialog TEXT: the dialog with TEXT is up; sets box to its X window.
wait_dialog() {
  local text=$1
  box=
  for _ in $(seq $((bound * 10))); do
    if dialog_shown "$text"; then
      box=$(visible_other '^(KLX56 Firmware Update|Confirm$)') && return 0
    fi
    sleep 0.1
  done
  return 1
}
# answer KEY: the key to the dialog box, which then goes.
answer() {
  xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
  xdotool key "$1"
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$box" || return 0
    sleep 0.1
  done
  return 1
}
# wait_progress PERCENT: the caption shows the bar at PERCENT or more.
wait_progress() {
  local want=$1 title now
  for _ in $(seq $((bound * 10))); do
    title=$(xdotool getwindowname "$main" 2>/dev/null) || title=
    now=$(sed -n 's/.* \([0-9]\{1,3\}\)%$/\1/p' <<<"$title")
    [ -n "$now" ] && [ "$now" -ge "$want" ] && return 0
    sleep 0.1
  done
  return 1
}
success="Update KLX56 V2.00 succesfully completed."

echo "== Normal mode: a whole update"
if start_window normal --port COM5; then
  sleep 0.5
  if visible_other '^Report$' >/dev/null; then
    fail "normal mode: a report window is shown"
  else
    pass "normal mode: the window is shown, without a report window"
  fi
  # The focus starts in the port box; Enter presses Update.
  keys Return
  if wait_dialog "Do you save your measurements ?"; then
    pass "normal mode: Update asks whether the measurements are saved"
    answer Return
    if wait_dialog "$success"; then
      pass "normal mode: the update ends with \"$success\""
      answer Return
    else
      fail "normal mode: no \"$success\""
    fi
  else
    fail "normal mode: Update asked nothing"
  fi
  stop_window
  kill "${pid[update]}"
  wait "${pid[update]}" 2>/dev/null || true
  holds update klx56_v2_00.klx
else
  fail "normal mode: no window within $bound s"
fi

echo "== Internal mode"
"$wine" reg add 'HKCU\Software\Orvanta\Klx' /v intern /t REG_DWORD /d \
  "$(access_value "$linux")" /f >/dev/null 2>&1
if start_window internal --port COM6; then
  report=
  for _ in $(seq 50); do
    report=$(visible_other '^Report$') && break
    sleep 0.1
  done
  if [ -n "$report" ]; then pass "internal mode: the window is shown with its report window"; else
    fail "internal mode: no report window"
  fi

  # Info > Firmware: the overview, one row per built-in image, newest first.
  keys F10 Down Return
  overview=
  for _ in $(seq 100); do
    overview=$(visible_other '^Overview$') && break
    sleep 0.1
  done
  if [ -n "$overview" ]; then
    # The version column of each row as the list takes it in, against the built-in images'
    # file names, newest first.
    versions=$(tr -d '\r' <"$log" | grep 'LISTVIEW_SetItemTextT' | grep -F 'iSubItem=1,' |
      sed 's/.*pszText=L"\([^"]*\)".*/\1/' | tr '\n' ' ') || true
    images=$(ls "$top/firmware/images" | sed -n 's/^klx56_v\([0-9]*\)_\([0-9]*\)\.klx$/\1.\2/p' |
      sort -rV | tr '\n' ' ')
    if [ "$versions" = "$images" ]; then pass "the overview lists the six images: $versions"; else
      fail "the overview lists \"$versions\", wanted \"$images\""
    fi
    box=$overview
    answer Return || fail "the overview does not close with Enter"
  else
    fail "Info > Firmware shows no overview"
  fi

  # Cancel while the logger is programmed: Tab from the port box, disabled by the run, reaches
  # Cancel, the one button left enabled.
  keys Return
  if wait_progress 10; then
    keys Tab space
    if wait_dialog "Process cancelled!"; then
      pass "Cancel during programming: \"Process cancelled!\""
      answer Return
      # The port has been closed: a second run on it starts and finishes. The focus went from
      # Cancel to Close, which takes its place (Enter there would close the window); Shift+Tab
      # goes back to Update.
      keys shift+Tab Return
      if wait_dialog "$success"; then
        pass "after Cancel the port is free: the next update on it succeeds"
        answer Return
      else
        fail "after Cancel the next update on the port did not succeed"
      fi
    else
      fail "Cancel during programming: no \"Process cancelled!\""
    fi
  else
    fail "internal mode: the update never reached 10%"
  fi
  stop_window

  # The logger gone while it is programmed: the simulator killed, its terminal closed.
  if start_window removed --port COM7; then
    keys Return
    if wait_progress 10; then
      kill -KILL "${pid[removed]}"
      wait "${pid[removed]}" 2>/dev/null || true
      if wait_dialog "Aborted because error when reading/writing to serial port!"; then
        pass "logger gone mid-run: failure 11's text"
        answer Return
      else
        fail "logger gone mid-run: no failure 11 text"
      fi
    else
      fail "logger gone mid-run: the update never reached 10%"
    fi
    stop_window
  else
    fail "internal mode: no window for the logger that goes"
  fi
else
  fail "internal mode: no window within $bound s"
fi

echo "== The keyboard: Enter presses the focused button"
if start_window keys --port COM5; then
  # Tab goes from the port box to Update, then to Close: Enter there closes the idle window at
  # once, where an Enter that always meant Update would start a run.
  keys Tab Tab Return
  for _ in $(seq $((bound * 10))); do
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$window_pid" 2>/dev/null; then
    fail "Enter on the focused Close did not close the window"
    stop_window
  else
    pass "Enter on the focused Close closes the window"
    wait "$window_pid" 2>/dev/null || true
    window_pid=
  fi
else
  fail "keyboard: no window within $bound s"
fi

suite_end "window suite"
