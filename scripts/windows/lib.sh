# shellcheck shell=bash
# What every Wine suite shares, sourced by scripts/test-windows.sh and scripts/windows/test-*.sh:
# the folders and Wine's programs, a throw-away Wine prefix per suite, the simulated loggers and
# the processes to end on exit, and the ok/FAIL lines with their count.
#
# A suite sets nothing before it sources this; afterwards it calls wine_prefix once, then
# wine_boot, and ends with suite_end.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
linux=${KLX_BUILD_DIR:-$top/build}
win=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}
sim_program=$linux/sim/klx56-sim
cli=$win/cli/klx56-cli.exe
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
started=$SECONDS
# A bound for one run of a program under Wine and for every wait on a window, so that a hang fails
# the test instead of stopping it; the runs here take seconds.
bound=${KLX_WINE_BOUND:-${KLX_WINDOW_TEST_BOUND:-120}}
source "$top/scripts/display.sh"

# Processes the suite started (simulators, displays, programs), ended on exit.
suite_pids=()
suite_cleanup() {
  local p
  for p in "${suite_pids[@]}"; do
    # A simulator stopped to play a mute logger takes its signal only once it runs again.
    kill -CONT "$p" 2>/dev/null || true
    kill "$p" 2>/dev/null || true
  done
  [ -z "${WINEPREFIX:-}" ] || "$wineserver" -k 2>/dev/null || true
  return 0
}
trap suite_cleanup EXIT
trap 'exit 130' INT TERM

# wine_prefix NAME: a fresh Wine prefix $win/NAME-prefix of this suite alone, so that suites run
# side by side, and the folder for its files, work=$win/NAME.
wine_prefix() {
  export WINEPREFIX=$win/$1-prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  work=$win/$1
  rm -rf "$WINEPREFIX" "$work"
  mkdir -p "$work"
}
wine_boot() {
  "$wine" wineboot -i >"$work/wineboot.log" 2>&1
}
# wine_restart: the server again, for what Wine reads only when its server starts (the port
# mapping). It stays up until the end: the device map is a volatile key, which Wine's mount
# manager writes afresh whenever a server starts.
wine_restart() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  "$wineserver" -p 2>/dev/null
}

# The device map of the serial ports (adapters are "plugged in" by adding their port to it), and
# wait_device_map: until Wine's mount manager has written it after a server start, at most 10 s.
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
wait_device_map() {
  for _ in $(seq 100); do
    "$wine" reg query "$serialcomm" 2>/dev/null | grep -q 'Device' && return 0
    sleep 0.1
  done
  return 1
}

failures=0
pass() { echo "  ok    $1"; }
fail() {
  echo "  FAIL  $1"
  failures=$((failures + 1))
}
skip() { echo "  skip  $1"; }
# check NAME COMMAND...: passes when the command succeeds.
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
# expect NAME STATUS WANTED_STATUS FILE TEXT...: the status and each text (a line of standard
# output or standard error, carriage returns dropped) as wanted.
expect() {
  local name=$1 got=$2 want=$3 file=$4
  shift 4
  local ok=1 text
  [ "$got" = "$want" ] || { ok=0; echo "        exit status $got, wanted $want"; }
  for text in "$@"; do
    tr -d '\r' <"$file" | grep -qF -- "$text" || { ok=0; echo "        missing: $text"; }
  done
  if [ $ok = 1 ]; then pass "$name"; else fail "$name"; sed 's/^/        | /' "$file" | tail -n 15; fi
}

# start_sim NAME ARGS...: a simulated logger (the Linux build's), its records in NAME.records; its
# pid in pid[NAME], the first line it prints in pty[NAME] (its terminal) and, with --listen, the
# port the kernel gave it in port[NAME].
declare -A pty pid port
start_sim() {
  local name=$1
  shift
  "$sim_program" "$@" --records-out "$work/$name.records" >"$work/$name.sim" 2>"$work/$name.err" &
  pid[$name]=$!
  suite_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/$name.sim" ] && break
    sleep 0.05
  done
  pty[$name]=$(head -n 1 "$work/$name.sim")
  port[$name]=$(grep -oE '[0-9]+[[:space:]]*$' <<<"${pty[$name]}" | tr -d '[:space:]') || true
}
stop_sim() {
  kill "${pid[$1]}" 2>/dev/null || true
  wait "${pid[$1]}" 2>/dev/null || true
}
# run_cli NAME ARGS...: klx56-cli.exe of the build with its output in NAME.out (both streams).
run_cli() {
  local name=$1
  shift
  timeout "$bound" "$wine" "$cli" "$@" >"$work/$name.out" 2>&1
}
# wait_for_line FILE TEXT: until a line of FILE (carriage returns dropped) holds TEXT, for at
# most 30 s; fails after that.
wait_for_line() {
  local file=$1 text=$2
  for _ in $(seq 600); do
    tr -d '\r' <"$file" 2>/dev/null | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  return 1
}
# The data records of a built-in image as the logger receives them: the lines between the header
# and the end record.
image_records() { tr -d '\r' <"$top/firmware/images/$1" | sed -n '9,$p' | sed '$d'; }
# holds NAME IMAGE: the simulated logger NAME was programmed with IMAGE byte for byte.
holds() {
  if cmp -s <(image_records "$2") "$work/$1.records"; then
    pass "$1: the logger holds $2 byte for byte ($(wc -l <"$work/$1.records") records)"
  else
    fail "$1: the logger's records differ from $2 ($(wc -l <"$work/$1.records" 2>/dev/null) records)"
  fi
}
# The access value of the technicians' internal mode, as the build was configured.
access_value() { sed -n 's/^KLX_ACCESS_VALUE:STRING=//p' "$1/CMakeCache.txt"; }

# installed_paths: where the installer puts things in the prefix: drive, folder (the programs),
# menu (the Start menu's folder), keys (the machine's trusted keys), uninstall_key (Add/Remove
# Programs).
installed_paths() {
  drive=$WINEPREFIX/drive_c
  folder=$drive/Program\ Files/KLX56
  menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs/KLX56
  keys=$drive/ProgramData/KLX56/trusted-keys
  uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KLX56'
}
# snapshot: every file and folder of the Windows drive but Wine's own and the temporary folders,
# where the uninstaller runs from a copy of itself that Windows removes at the next start.
snapshot() {
  (cd "$drive" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
}
# uninstall_silently: the installed uninstaller with /S, its output in uninstall.out, and its end.
# The uninstaller hands over to a copy of itself in the temporary folder and returns at once; the
# copy ends with the registry, and then the Wine server, having nothing left to run, goes too.
uninstall_silently() {
  local rc=0
  timeout "$bound" "$wine" "$folder/uninstall.exe" /S >"$work/uninstall.out" 2>&1 || rc=$?
  for _ in $(seq 300); do
    [ -e "$folder/uninstall.exe" ] || break
    sleep 0.1
  done
  timeout 60 "$wineserver" -w 2>/dev/null || echo "        Wine still runs 60 s after the uninstaller"
  return $rc
}

# suite_end WHAT: the time the suite took; the status says whether everything passed.
suite_end() {
  echo "   $1 took $((SECONDS - started)) s"
  [ $failures = 0 ]
}
