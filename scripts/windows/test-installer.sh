#!/usr/bin/env bash
# The Windows installer under Wine: a silent installation puts both programs, their DLLs and
# licence texts into Program Files\KLX56, where they start; the Start-menu entries, the entry in
# Add/Remove Programs and the machine's trusted-keys folder (which the installed tool reads) are
# there; the silent uninstaller takes away all of it but the keys an administrator added.
#
# Needs the Windows build (scripts/build-windows.sh); makes the installer with
# scripts/package-windows.sh. Wine runs in a throw-away prefix of its own, made afresh each run,
# so that it can run beside the other Wine suites. Called by scripts/test-windows.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
win=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
started=$SECONDS

export WINEPREFIX=$win/wine-installer-prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Silent installation needs no display; without one nothing can wait for a click.
unset DISPLAY WAYLAND_DISPLAY
work=$win/wine-installer
rm -rf "$WINEPREFIX" "$work"
mkdir -p "$work"
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== Installer"
"$top/scripts/package-windows.sh" >"$work/package.out" 2>&1 || {
  cat "$work/package.out" >&2
  exit 1
}
installer=$(tail -n 1 "$work/package.out")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
echo "   $(basename "$installer") ($(($(stat -c %s "$installer") / 1024)) KiB)"
window=1
[ -f "$win/installer-stage/klx56-update.exe" ] || window=0

"$wine" wineboot -i >"$work/wineboot.log" 2>&1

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

drive=$WINEPREFIX/drive_c
folder=$drive/Program\ Files/KLX56
menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs/KLX56
keys=$drive/ProgramData/KLX56/trusted-keys
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KLX56'
# Every file and folder of the Windows drive but Wine's own and the temporary folders, where the
# uninstaller runs from a copy of itself that Windows removes at the next start.
snapshot() {
  (cd "$drive" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
}
snapshot >"$work/before.files"

# Wine's icacls only prints what it was asked (it changes no ACL), so its command line is what
# can be checked here.
rc=0
WINEDEBUG=-all,fixme+icacls "$wine" "$installer" /S >"$work/install.out" 2>&1 || rc=$?
check "silent installation: 0" test "$rc" = 0

expected="LGPL-2.1.txt copyright.txt klx56-cli.exe libgcrypt-20.dll libgcrypt-copyright.txt libgpg-error-0.dll libgpg-error-copyright.txt uninstall.exe"
[ $window = 1 ] && expected="$expected klx56-update.exe"
got=$(ls "$folder" 2>/dev/null | sort | tr '\n' ' ')
want=$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ')
check "Program Files\\KLX56 holds the programs, the DLLs and the licences" test "$got" = "$want"
if [ "$got" != "$want" ]; then
  echo "        got:    $got"
  echo "        wanted: $want"
fi

# version_of PROGRAM: the installed program started from its folder prints the project version.
version_of() {
  local program=$1 out
  out=$(cd "$folder" && timeout 60 "$wine" "$program" --version 2>&1 | tr -d '\r') || true
  echo "$out" >"$work/$program.version"
  grep -qF -- "$version" <<<"$out"
}
check "installed klx56-cli.exe --version prints $version" version_of klx56-cli.exe
if [ $window = 1 ]; then
  check "installed klx56-update.exe --version prints $version" version_of klx56-update.exe
else
  skip "klx56-update.exe is not built: the window's file, its --version and its menu entry"
fi

# A shortcut names its target in UTF-16 or in the local code page: the text without NULs holds it.
shortcut_to() { [ -f "$1" ] && tr -d '\0' <"$1" | grep -qiF -- "$2"; }
check "Start menu (all users): KLX56\\KLX56 command line -> cmd.exe" \
  shortcut_to "$menu/KLX56 command line.lnk" cmd.exe
if [ $window = 1 ]; then
  check "Start menu (all users): KLX56\\KLX56 Firmware Update -> klx56-update.exe" \
    shortcut_to "$menu/KLX56 Firmware Update.lnk" klx56-update.exe
fi

"$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r' >"$work/uninstall-key.txt" || true
icon=klx56-cli.exe
[ $window = 1 ] && icon=klx56-update.exe
registry_ok=1
for value in "DisplayName    REG_SZ    KLX56 Firmware Update" \
  "DisplayVersion    REG_SZ    $version" \
  "Publisher    REG_SZ    Orvanta" \
  'InstallLocation    REG_SZ    C:\Program Files\KLX56' \
  'UninstallString    REG_SZ    "C:\Program Files\KLX56\uninstall.exe"' \
  'QuietUninstallString    REG_SZ    "C:\Program Files\KLX56\uninstall.exe" /S' \
  "DisplayIcon    REG_SZ    C:\\Program Files\\KLX56\\$icon,0" \
  "NoModify    REG_DWORD    0x1" "NoRepair    REG_DWORD    0x1"; do
  grep -qxF -- "    $value" "$work/uninstall-key.txt" || { registry_ok=0; echo "        missing: $value"; }
done
# EstimatedSize in KiB: the installed files, give or take their rounding.
estimated=$(awk '$1 == "EstimatedSize" {print $3}' "$work/uninstall-key.txt")
[ -n "$estimated" ] && estimated=$((estimated))
installed=$(du -sk "$folder" | cut -f1)
if [ -z "$estimated" ] || [ $((estimated * 10)) -lt $((installed * 9)) ] ||
  [ $((estimated * 10)) -gt $((installed * 11)) ]; then
  registry_ok=0
  echo "        EstimatedSize ${estimated:-missing} KiB, installed $installed KiB"
fi
check "Add/Remove Programs: $uninstall_key" test $registry_ok = 1

check "the trusted-keys folder %ProgramData%\\KLX56\\trusted-keys is made" test -d "$keys"
check "icacls: inheritance off, full control for SYSTEM and Administrators, read for Users" \
  grep -qF '"/inheritance:r" "/grant:r" "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-32-545:(OI)(CI)RX"' \
  "$work/install.out"

# A key the administrator puts into that folder is the one the installed tool trusts.
signatures=$top/tests/firmware/signatures
maker_id=$(head -n 1 "$signatures/maker.pub" | awk '{print $NF}')
cp "$signatures/maker.pub" "$keys/"
"$wine" reg add 'HKCU\Software\Orvanta\Klx' /v intern /t REG_DWORD /d \
  "$(sed -n 's/^KLX_ACCESS_VALUE:STRING=//p' "$win/CMakeCache.txt")" /f >/dev/null 2>&1
rc=0
(cd "$folder" && timeout 60 "$wine" klx56-cli.exe firmware --file "Z:$signatures/signed.klx") \
  >"$work/signed.out" 2>&1 || rc=$?
check "installed klx56-cli.exe trusts a key in the machine's folder" \
  grep -qF "signed by key $maker_id" "$work/signed.out"
[ "$rc" = 0 ] || echo "        exit status $rc"

echo "== Uninstaller"
rc=0
"$wine" "$folder/uninstall.exe" /S >"$work/uninstall.out" 2>&1 || rc=$?
check "silent uninstallation: 0" test "$rc" = 0
# The uninstaller hands over to a copy of itself in the temporary folder and returns at once; the
# copy ends with the registry, and then the Wine server, having nothing left to run, goes too.
for _ in $(seq 300); do
  [ -e "$folder/uninstall.exe" ] || break
  sleep 0.1
done
timeout 60 "$wineserver" -w 2>/dev/null || echo "        Wine still runs 60 s after the uninstaller"
snapshot >"$work/after.files"
# What stays: the administrator's key, and so its folder.
left=$(comm -13 "$work/before.files" "$work/after.files" | tr '\n' ' ')
want_left="./ProgramData/KLX56 ./ProgramData/KLX56/trusted-keys ./ProgramData/KLX56/trusted-keys/maker.pub "
check "the uninstaller removes what it installed and keeps the added key" test "$left" = "$want_left"
[ "$left" = "$want_left" ] || echo "        left behind: $left"
rc=0
"$wine" reg query "$uninstall_key" >/dev/null 2>&1 || rc=$?
check "the Add/Remove Programs entry is gone" test "$rc" != 0

echo "   installer suite took $((SECONDS - started)) s"
[ $failures = 0 ]
