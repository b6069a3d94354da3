#!/usr/bin/env bash
# The Windows build under Wine: the core's test programs and those of the Windows parts, then
# klx56-cli.exe end to end against klx56-sim (the Linux build's) over Wine COM ports mapped to the
# simulator's pseudo-terminals, and the port list and settings from the Wine registry; then the
# suites of scripts/windows/ (network ports, the window, the station view, the signed installer,
# upgrades).
#
# Needs the Linux build (for klx56-sim) in build/ or $KLX_BUILD_DIR; builds the Windows programs
# into build-windows/ (or $KLX_WINDOWS_BUILD_DIR). Wine runs in a throw-away prefix in the
# Windows build folder, made afresh for every run.
set -euo pipefail
source "$(dirname "$0")/windows/lib.sh"

"$top/scripts/install-deps.sh" test
"$top/scripts/build-windows.sh"
[ -x "$sim_program" ] || { echo "test-windows: $sim_program is missing; build Linux first" >&2; exit 1; }

wine_prefix wine-e2e

echo "== Wine prefix"
wine_boot
echo "   ready after $((SECONDS - started)) s"

echo "== Windows test programs under Wine"
status=0
(cd "$win" && ctest --output-on-failure -j"$(nproc)" --timeout 300) || status=1

echo "== klx56-cli.exe against klx56-sim"
start_sim update --preset 6
start_sim mute --preset 6
start_sim removed --preset 4
start_sim held --preset 4 --baud 9600
# The logger of "mute" is there, but answers nothing.
kill -STOP "${pid[mute]}"

# Wine reads its port mapping when its server starts.
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "${pty[update]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "${pty[mute]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "${pty[removed]}" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM8 /d "${pty[held]}" /f >/dev/null 2>&1
wine_restart
# The port of the logger's adapter in the device map, beside a port of another driver, once the
# mount manager has written its own entries.
wait_device_map || fail "Wine wrote no device map of the serial ports within 10 s"
for _ in $(seq 20); do
  "$wine" reg add "$serialcomm" /v '\Device\VCP0' /d COM5 /f >/dev/null 2>&1
  "$wine" reg add "$serialcomm" /v '\Device\Serial7' /d COM7 /f >/dev/null 2>&1
  sleep 0.2
  "$wine" reg query "$serialcomm" 2>/dev/null | grep -q 'VCP0' && break
done

rc=0; run_cli update update --port COM5 --yes || rc=$?
expect "update --port COM5: success" "$rc" 0 "$work/update.out" \
  "Start at serial port \"COM5\"" "Update KLX56 V2.00 succesfully completed."
rc=0; run_cli ports ports || rc=$?
if [ "$rc" = 0 ] && [ "$(tr -d '\r' <"$work/ports.out")" = COM5 ]; then
  pass "ports: the adapter's port from the registry's device map"
else
  fail "ports: wanted COM5 alone, got status $rc: $(tr -d '\r' <"$work/ports.out" | tr '\n' ' ')"
fi
rc=0; run_cli default update --yes || rc=$?
expect "update without --port: the only port of the adapter" "$rc" 0 "$work/default.out" \
  "Start at serial port \"COM5\"" "Update KLX56 V2.00 succesfully completed."
rc=0; run_cli check check --port COM5 || rc=$?
expect "check --port COM5: the adapter's port and the logger behind it" "$rc" 0 "$work/check.out" \
  "ok       port: the port COM5 is there" "ok       device: USB adapter of the logger's driver" \
  "ok       logger: the logger answers: KLX56" "round trip: median"
rc=0; run_cli check-missing check --port COM9 || rc=$?
expect "check --port COM9: a port that is not there, and the adapter's port" "$rc" 1 \
  "$work/check-missing.out" "failure  port: the port COM9 is not there" "other ports of the logger's USB adapter: COM5"
stop_sim update
holds update klx56_v2_00.klx

rc=0; run_cli mute update --port COM6 --yes --max-restarts 0 || rc=$?
expect "a logger that does not answer: 30" "$rc" 30 "$work/mute.out" \
  "Repeat update because communication error!"

rc=0; run_cli missing update --port COM9 --yes || rc=$?
expect "a port that does not exist: 10" "$rc" 10 "$work/missing.out" \
  "Aborted because serial port \"COM9\" is not ready!" "(no such port;"
rc=0; run_cli notcom update --port /dev/ttyUSB0 --yes || rc=$?
expect "a name that is not a COM port: 10" "$rc" 10 "$work/notcom.out" \
  "not the name of a serial port"

# The adapter removed while the logger is programmed: the simulator goes away, its terminal
# closes.
timeout "$bound" "$wine" "$cli" update --port COM7 --yes --max-restarts 0 >"$work/removed.out" 2>&1 &
removed_cli=$!
if wait_for_line "$work/removed.out" "Progress 10%"; then
  kill -KILL "${pid[removed]}"
  wait "${pid[removed]}" 2>/dev/null || true
  removed_at=${EPOCHREALTIME/./}
  rc=0; wait "$removed_cli" || rc=$?
  ended_ms=$(((${EPOCHREALTIME/./} - removed_at) / 1000))
  expect "adapter removed mid-run: 11 (ended $ended_ms ms after)" "$rc" 11 \
    "$work/removed.out" "Aborted because error when reading/writing to serial port!" "failed in"
else
  fail "adapter removed mid-run: the run never reached 10%"
  kill "$removed_cli" 2>/dev/null || true
fi

# A port held by a running update, then Cancel (Ctrl+C) of that update.
# timeout hands the Ctrl+C on to the tool, once: without --foreground it would also send it to its
# whole process group, and a second Ctrl+C ends the tool at once. The tool reads from a pipe that
# stays open: Wine makes the console's Ctrl+C of a SIGINT more surely with an open input than
# with none (CI runs without one).
exec 7< <(sleep "$bound")
feeder=$!
timeout --foreground "$bound" "$wine" "$cli" update --port COM8 --yes <&7 >"$work/held.out" 2>&1 &
holder=$!
exec 7<&-
if wait_for_line "$work/held.out" "Update KLX56 V1.44"; then
  rc=0; run_cli second update --port COM8 --yes || rc=$?
  expect "a port held by another program: 10" "$rc" 10 "$work/second.out" \
    "(the port is held by another program;"
  kill -INT "$holder"
  rc=0; wait "$holder" || rc=$?
  expect "Ctrl+C during the update: 20" "$rc" 20 "$work/held.out" "Process cancelled!"
else
  fail "held port: the update never started programming"
  kill "$holder" 2>/dev/null || true
fi
kill "$feeder" 2>/dev/null || true

# The internal mode from HKCU\Software\Orvanta\Klx, where the window's settings live.
rc=0; run_cli normal firmware --file 'Z:'"$top/firmware/images/klx56_v2_00.klx" || rc=$?
expect "firmware --file without the internal mode: 2" "$rc" 2 "$work/normal.out" "technician"
"$wine" reg add 'HKCU\Software\Orvanta\Klx' /v intern /t REG_DWORD /d 9071 /f >/dev/null 2>&1
rc=0; run_cli internal firmware --file 'Z:'"$top/firmware/images/klx56_v2_00.klx" || rc=$?
expect "firmware --file with intern=9071 in the registry: 0" "$rc" 0 "$work/internal.out" "2.00"

# Signatures made by minisign, verified by the DLLs beside klx56-cli.exe; the machine's
# requireSigned from HKLM.
signatures='Z:'"$top/tests/firmware/signatures"
maker_id=$(head -n 1 "$top/tests/firmware/signatures/maker.pub" | awk '{print $NF}')
rc=0; run_cli signed firmware --file "$signatures/signed.klx" --trusted-key "$signatures/maker.pub" || rc=$?
expect "firmware --file of a signed file: 0" "$rc" 0 "$work/signed.out" "signed by key $maker_id"
rc=0; run_cli tampered firmware --file "$signatures/tampered.klx" --trusted-key "$signatures/maker.pub" || rc=$?
expect "firmware --file of a tampered file: 1" "$rc" 1 "$work/tampered.out" "does not match the file"
"$wine" reg add 'HKLM\Software\Orvanta\Klx' /v requireSigned /d true /f >/dev/null 2>&1
rc=0; run_cli required update --port COM5 --yes --file "$signatures/unsigned.klx" || rc=$?
expect "requireSigned in HKLM, an unsigned file: 1" "$rc" 1 "$work/required.out" "only signed firmware files"
rc=0; run_cli extrakey update --port COM5 --yes --file "$signatures/signed.klx" --trusted-key "$signatures/maker.pub" || rc=$?
expect "requireSigned in HKLM, --trusted-key: 2" "$rc" 2 "$work/extrakey.out" "--trusted-key is not taken"

# The installer's suites time nothing: they run beside the suites that do, each in a Wine prefix
# of its own, and their output follows theirs. The upgrade suite takes the installer the first
# one makes, and builds the next version meanwhile.
installer_log="$work/installer-suite.log"
{
  installer_status=0
  "$top/scripts/windows/test-installer.sh" || installer_status=1
  "$top/scripts/windows/test-upgrade.sh" || installer_status=1
  exit $installer_status
} >"$installer_log" 2>&1 &
installer_suites=$!
"$top/scripts/windows/test-network.sh" || status=1
"$top/scripts/windows/test-window.sh" || status=1
"$top/scripts/windows/test-station.sh" || status=1
installer_status=0
wait "$installer_suites" || installer_status=$?
cat "$installer_log"
[ "$installer_status" = 0 ] || status=1
echo "   Windows part took $((SECONDS - started)) s"
[ $failures = 0 ] || status=1
exit $status
