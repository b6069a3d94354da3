#!/usr/bin/env bash
# Network ports of the Windows build under Wine: klx56-cli.exe updates klx56-sim (the Linux
# build's) over socket:// and rfc2217:// on the loopback address, byte for byte, and a port nobody
# listens on ends with 10 at once.
#
# Needs the Linux build (for klx56-sim) in build/ or $KLX_BUILD_DIR and the Windows build in
# build-windows/ or $KLX_WINDOWS_BUILD_DIR (scripts/test-windows.sh makes it before it calls this;
# alone, this builds it when klx56-cli.exe is missing). Wine runs in a throw-away prefix of its
# own, so that this suite can run beside the others.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=${KLX_BUILD_DIR:-$top/build}
win=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}
sim_program=$linux/sim/klx56-sim
cli=$win/cli/klx56-cli.exe
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
started=$SECONDS

[ -x "$sim_program" ] || { echo "test-network: $sim_program is missing; build Linux first" >&2; exit 1; }
[ -f "$cli" ] || "$top/scripts/build-windows.sh"

export WINEPREFIX=$win/wine-prefix-network WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$win/wine-network
rm -rf "$WINEPREFIX" "$work"
mkdir -p "$work"

sims=()
cleanup() {
  for pid in "${sims[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  "$wineserver" -k 2>/dev/null || true
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== klx56-cli.exe over network ports against klx56-sim --listen"
"$wine" wineboot -i >"$work/wineboot.log" 2>&1

failures=0
pass() { echo "  ok    $1"; }
fail() {
  echo "  FAIL  $1"
  failures=$((failures + 1))
}
# expect NAME STATUS WANTED_STATUS FILE TEXT...: the status and each text (a line of standard
# output or standard error, carriage returns dropped) as wanted.
expect() {
  local name=$1 got=$2 want=$3 file=$4
  shift 4
  local ok=1
  [ "$got" = "$want" ] || { ok=0; echo "        exit status $got, wanted $want"; }
  for text in "$@"; do
    tr -d '\r' <"$file" | grep -qF -- "$text" || { ok=0; echo "        missing: $text"; }
  done
  if [ $ok = 1 ]; then pass "$name"; else fail "$name"; sed 's/^/        | /' "$file" | tail -n 15; fi
}

# start_sim NAME ARGS...: a simulated logger listening on a port the kernel picks; its port in
# port[NAME], its pid in pid[NAME].
declare -A port pid
start_sim() {
  local name=$1
  shift
  "$sim_program" "$@" --records-out "$work/$name.records" >"$work/$name.sim" 2>"$work/$name.err" &
  pid[$name]=$!
  sims+=($!)
  for _ in $(seq 100); do
    [ -s "$work/$name.sim" ] && break
    sleep 0.05
  done
  port[$name]=$(head -n 1 "$work/$name.sim" | grep -oE '[0-9]+[[:space:]]*$' | tr -d '[:space:]')
}
stop_sim() {
  kill "${pid[$1]}" 2>/dev/null || true
  wait "${pid[$1]}" 2>/dev/null || true
}
# A bound for one run of the tool, so that a hang fails the test instead of stopping it.
bound=120
run_cli() {
  local name=$1
  shift
  timeout "$bound" "$wine" "$cli" "$@" >"$work/$name.out" 2>&1
}
image_records() { tr -d '\r' <"$top/firmware/images/$1" | sed -n '9,$p' | sed '$d'; }
# holds NAME IMAGE: the simulated logger NAME was programmed with IMAGE byte for byte.
holds() {
  if cmp -s <(image_records "$2") "$work/$1.records"; then
    pass "$1: the logger holds $2 byte for byte ($(wc -l <"$work/$1.records") records)"
  else
    fail "$1: the logger's records differ from $2 ($(wc -l <"$work/$1.records") records)"
  fi
}

start_sim tcp --preset 6 --listen tcp:0
start_sim rfc2217 --preset 5 --listen rfc2217:0

url="socket://127.0.0.1:${port[tcp]}"
rc=0; run_cli tcp update --port "$url" --yes || rc=$?
expect "update --port $url: success" "$rc" 0 "$work/tcp.out" \
  "Start at serial port \"$url\"" "network port, round trip" \
  "Update KLX56 V2.00 succesfully completed."
stop_sim tcp
holds tcp klx56_v2_00.klx

url="rfc2217://127.0.0.1:${port[rfc2217]}"
rc=0; run_cli rfc2217 update --port "$url" --yes || rc=$?
expect "update --port $url: success" "$rc" 0 "$work/rfc2217.out" \
  "Start at serial port \"$url\"" "network port, round trip" \
  "Update KLX56 V1.69 succesfully completed."
stop_sim rfc2217
holds rfc2217 klx56_v1_69.klx

# The port of the stopped simulator: nobody listens there any more.
url="socket://127.0.0.1:${port[tcp]}"
refused_at=$SECONDS
rc=0; run_cli refused update --port "$url" --yes || rc=$?
expect "a port nobody listens on: 10 (after $((SECONDS - refused_at)) s)" "$rc" 10 \
  "$work/refused.out" "Aborted because serial port \"$url\" is not ready!"

echo "   network ports under Wine took $((SECONDS - started)) s"
[ $failures = 0 ]
