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
source "$(dirname "$0")/lib.sh"

[ -x "$sim_program" ] || { echo "test-network: $sim_program is missing; build Linux first" >&2; exit 1; }
[ -f "$cli" ] || "$top/scripts/build-windows.sh"

wine_prefix wine-network
echo "== klx56-cli.exe over network ports against klx56-sim --listen"
wine_boot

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
rc=0; run_cli check check --port "$url" || rc=$?
expect "check --port $url" "$rc" 0 "$work/check.out" \
  "ok       connection: connected to 127.0.0.1:" "ok       line setting: the device server confirmed baud rate 9600" \
  "ok       logger: the logger answers: KLX56" "held reply:"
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

suite_end "network ports under Wine"
