#!/usr/bin/env bash
# The station view of the Win32 window (klx56-update.exe --station) under Wine on a virtual
# display, driven with the keyboard alone against six simulated loggers on COM5 to COM10, each
# a labelled slot: two plugged in at the start and updated on Enter (Start has the focus), one
# plugged in later, two pulled out while they are programmed (the line breaking before the port
# goes, and the port going first), one that never answers. A failed tile stays red after its
# logger is pulled. Then a close
# while an update runs: asked with No as the default; No keeps the window, Yes lets the update
# finish and the window go. The tiles are read as a screen reader reads them: their window texts
# (Wine's trace of the window texts set); the header's tally likewise; the run log line by line; the
# loggers' memory byte for byte.
#
# KLX_STATION_SCREENSHOT=FILE also takes a picture of eight slots in mixed states (for the user
# guide) and leaves it in FILE.
#
# Needs the Linux build (klx56-sim) and the Windows build, as scripts/windows/test-window.sh.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
window=$win/ui/klx56-update.exe

[ -x "$sim_program" ] || { echo "test-station: $sim_program is missing; build Linux first" >&2; exit 1; }
[ -f "$window" ] || { echo "test-station: $window is missing; build Windows first" >&2; exit 1; }

wine_prefix wine-station

start_display 1280x800 "$work" suite_pids

wine_boot
echo "   Wine prefix ready after $((SECONDS - started)) s (display $DISPLAY)"

# Slow enough (an adapter's 16 ms latency) for a close and an unplug to come while programming.
start_sim one --preset 6
start_sim two --preset 6
start_sim three --preset 6 --usb-latency-ms 16
start_sim gone --preset 6 --usb-latency-ms 16 --hangup-after-records 40
start_sim mute --preset 6
start_sim pulled --preset 6 --usb-latency-ms 16
kill -STOP "${pid[mute]}"

"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "${pty[one]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "${pty[two]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "${pty[gone]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM8 /d "${pty[mute]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM9 /d "${pty[three]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM10 /d "${pty[pulled]}" /f >/dev/null 2>&1
wine_restart

# plug COMn N: the adapter's port appears in the device map (the station reads it every 500 ms);
# unplug N: it goes.
wait_device_map || fail "Wine wrote no device map of the serial ports within 10 s"
plug() {
  local i
  for i in $(seq 20); do
    "$wine" reg add "$serialcomm" /v "\\Device\\VCP$2" /d "$1" /f >/dev/null 2>&1
    "$wine" reg query "$serialcomm" 2>/dev/null | grep -q "VCP$2 " && return 0
    sleep 0.2
  done
  return 1
}
unplug() { "$wine" reg delete "$serialcomm" /v "\\Device\\VCP$1" /f >/dev/null 2>&1 || true; }

main=
window_pid=
# start_station NAME ARGS...: the station view, Wine's traces in NAME.log; main is its X window.
start_station() {
  local name=$1
  shift
  log=$work/$name.log
  WINEDEBUG=-all,+win "$wine" "$window" --station "$@" >"$log" 2>&1 &
  window_pid=$!
  suite_pids+=($window_pid)
  main=
  for _ in $(seq $((bound * 10))); do
    main=$(xdotool search --onlyvisible --name '^KLX56 [Ss]tation' 2>/dev/null | head -n 1) || true
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ]
}
keys() {
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
  xdotool key --delay 80 "$@"
}
# The last text a tile of that slot was given (the tiles' window texts start with the slot name).
tile_text() {
  tr -d '\r' <"$log" | grep -F 'set_window_text' | sed -n "s/.*L\"\\($1[,:] [^\"]*\\)\".*/\\1/p" | tail -n 1
}
# stays_red SLOT: the slot's tile still says Failed two seconds (four looks at the ports) on.
stays_red() {
  sleep 2
  tile_text "$1" | grep -qF -- "Failed" && return 0
  echo "        $1 shows: $(tile_text "$1")"
  return 1
}
# wait_tile SLOT TEXT: the slot's tile says TEXT (its state word and what follows).
wait_tile() {
  for _ in $(seq $((bound * 10))); do
    tile_text "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  echo "        $1 shows: $(tile_text "$1")"
  return 1
}
# The header's tally line as last set.
tally_text() {
  tr -d '\r' <"$log" | grep -F 'set_window_text' | sed -n 's/.*L"\(Passed [^"]*\)".*/\1/p' |
    tail -n 1
}
wait_tally() {
  for _ in $(seq $((bound * 10))); do
    tally_text | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "        the tally says: $(tally_text)"
  return 1
}
dialog_shown() { tr -d '\r' <"$log" | grep -F 'L"STATIC"' | grep -qF -- "$1"; }
wait_dialog() {
  box=
  for _ in $(seq $((bound * 10))); do
    if [ -z "$1" ] || dialog_shown "$1"; then
      box=$(xdotool search --onlyvisible --name '^Confirm$' 2>/dev/null | head -n 1) || true
      [ -n "$box" ] && return 0
    fi
    sleep 0.1
  done
  return 1
}
answer() {
  xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
  xdotool key --delay 80 "$@"
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$box" || return 0
    sleep 0.1
  done
  return 1
}
gone() {
  for _ in $(seq $((bound * 10))); do
    kill -0 "$window_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
runlog=$work/runs.log
runlog_windows="Z:${runlog//\//\\}"

echo "== A bench of six slots, driven by the keyboard"
plug COM5 0
plug COM6 1
if start_station bench --slot Bench1=COM5 --slot Bench2=COM6 --slot Bench3=COM7 \
  --slot Bench4=COM8 --slot Bench5=COM9 --slot Bench6=COM10 --log "$runlog_windows" --station Line1 --operator Ann; then
  pass "the station view opens"
  check "Bench1 is ready" wait_tile Bench1 "Ready"
  check "Bench2 is ready" wait_tile Bench2 "Ready"
  check "Bench3 is empty" wait_tile Bench3 "Empty"
  # Start has the focus: Enter starts the bench, after the question every update asks first
  # (No its default: Yes is a step to the left).
  keys Return
  if wait_dialog "measurements"; then
    pass "Start asks before the first logger is updated"
    answer shift+Tab space
  else
    fail "Start asked nothing"
  fi
  check "Bench1 updates" wait_tile Bench1 "Updating"
  check "Bench1 passes" wait_tile Bench1 "Passed"
  check "Bench2 passes" wait_tile Bench2 "Passed"
  kill "${pid[one]}" "${pid[two]}" 2>/dev/null || true
  wait "${pid[one]}" "${pid[two]}" 2>/dev/null || true
  holds one klx56_v2_00.klx
  holds two klx56_v2_00.klx

  # Plugged in while the station runs: updated at once; it goes away while it is programmed.
  plug COM7 2
  check "Bench3 (plugged in later) updates" wait_tile Bench3 "Updating"
  check "Bench3, unplugged mid-update, fails" wait_tile Bench3 "Failed"
  unplug 2
  check "Bench3 stays red after its port has gone" stays_red Bench3
  # Pulled out as a real adapter is: its port goes first, the line breaks at once after.
  plug COM10 5
  check "Bench6 updates" wait_tile Bench6 "Updating"
  unplug 5
  kill "${pid[pulled]}" 2>/dev/null || true
  check "Bench6, pulled out mid-update, fails" wait_tile Bench6 "Failed"
  check "Bench6 stays red after it was pulled out" stays_red Bench6
  # A logger that never answers: tried again, then failed with what to do.
  plug COM8 3
  check "Bench4 waits to retry" wait_tile Bench4 "Waiting to retry"
  check "Bench4 fails after its tries" wait_tile Bench4 "Failed"
  check "the tally: 2 passed, 3 failed" wait_tally "Failed 3"

  # A close while an update runs asks, No the default: Enter keeps the window; Yes lets the
  # update finish and then the window goes by itself.
  plug COM9 4
  check "Bench5 updates" wait_tile Bench5 "Updating"
  keys alt+F4
  if wait_dialog ""; then
    pass "a close during an update asks"
    answer Return
    sleep 1
    if kill -0 "$window_pid" 2>/dev/null; then pass "Enter (No) keeps the window"; else
      fail "Enter on the close question closed the window"
    fi
    keys alt+F4
    if wait_dialog ""; then
      answer shift+Tab space
      if gone; then pass "Yes: the window goes once the update has finished"; else
        fail "the window stayed after Yes"
      fi
    else
      fail "the second close asked nothing"
    fi
  else
    fail "a close during an update asked nothing"
  fi
  check "Bench5 passed before the window went" wait_tile Bench5 "Passed"
  kill "${pid[three]}" 2>/dev/null || true
  wait "${pid[three]}" 2>/dev/null || true
  holds three klx56_v2_00.klx

  # One run log line per logger, in the order they ended.
  lines=$(tr -d '\r' <"$runlog" 2>/dev/null | wc -l)
  check "the run log has six lines (got $lines)" test "$lines" = 6
  for want in '"port":"COM5","code":0,.*"slot":\{"name":"Bench1"' \
    '"port":"COM6","code":0,.*"slot":\{"name":"Bench2"' \
    '"port":"COM7","code":11,.*"slot":\{"name":"Bench3"' \
    '"port":"COM8","code":30,.*"slot":\{"name":"Bench4"' \
    '"port":"COM10","code":11,.*"slot":\{"name":"Bench6"' \
    '"port":"COM9","code":0,.*"slot":\{"name":"Bench5".*"station":"Line1","operator":"Ann"'; do
    check "run log: $want" grep -qE -- "$want" "$runlog"
  done
else
  fail "the station view did not open within $bound s"
fi

echo "== A refused station says why and waits to be read"
# Without standard output or error (as from the Start menu) the reason comes in a message box,
# which must stay until it is answered.
"$wine" "$window" --station --file 'Z:\nowhere.klx' >&- 2>&- &
refused=$!
suite_pids+=($refused)
box=
for _ in $(seq 100); do
  box=$(xdotool search --onlyvisible --name '^klx56-update$' 2>/dev/null | head -n 1) || true
  [ -n "$box" ] && break
  kill -0 "$refused" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$box" ]; then
  sleep 2
  if xdotool search --onlyvisible --name '^klx56-update$' 2>/dev/null | grep -qx "$box"; then
    pass "the refusal's message box stays up"
  else
    fail "the refusal's message box closed by itself"
  fi
  answer Return || true
  rc=0
  wait "$refused" || rc=$?
  check "the refused station ends with status 2 (got $rc)" test "$rc" = 2
else
  # Under Wine the program may be handed standard streams even when they are closed, and then
  # writes its reason there: no box to look at.
  skip "a refused station showed no message box (it had somewhere else to write)"
  kill "$refused" 2>/dev/null || true
fi

# The picture for the user guide: eight slots in mixed states. Two pass, two are being updated
# (slowed by a long adapter latency), one is unplugged while it is programmed, one never answers
# and waits for its next try, two stay empty.
if [ -n "${KLX_STATION_SCREENSHOT:-}" ]; then
  echo "== Eight slots for the user guide"
  start_sim s1 --preset 6
  start_sim s2 --preset 6
  start_sim s3 --preset 6 --usb-latency-ms 120
  start_sim s4 --preset 6 --usb-latency-ms 90
  start_sim s5 --preset 6 --usb-latency-ms 4 --hangup-after-records 30
  start_sim s6 --preset 6
  kill -STOP "${pid[s6]}"
  for i in 1 2 3 4 5 6; do
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$((20 + i))" /d "${pty[s$i]}" /f >/dev/null 2>&1
  done
  wine_restart
  wait_device_map || fail "Wine wrote no device map of the serial ports within 10 s"
  for i in 1 2 3 4 5 6; do plug "COM$((20 + i))" "$((20 + i))"; done
  slots=()
  for i in 1 2 3 4 5 6 7 8; do slots+=(--slot "Socket $i=COM$((20 + i))"); done
  if start_station shot "${slots[@]}" --yes --log "Z:${work//\//\\}\\shot.log" \
    --station "Line 1"; then
    wait_tile "Socket 1" "Passed" && wait_tile "Socket 2" "Passed" &&
      wait_tile "Socket 5" "Failed" && wait_tile "Socket 6" "Waiting to retry" &&
      wait_tile "Socket 3" "Updating" || true
    sleep 1
    import -window "$main" "$KLX_STATION_SCREENSHOT"
    echo "   the picture: $KLX_STATION_SCREENSHOT"
    kill "$window_pid" 2>/dev/null || true
  else
    fail "the station view for the picture did not open"
  fi
fi

suite_end "station suite"
