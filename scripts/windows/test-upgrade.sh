#!/usr/bin/env bash
# Upgrades under Wine: version N installed, a trusted key, a user's and a machine's setting added;
# N+1 (a second build folder, configured with the next project version) installed silently over
# it replaces the programs and keeps the key, the settings and one Add/Remove Programs entry, now
# with N+1; N over N+1 is refused with 1638 and changes nothing, unless /ALLOWDOWNGRADE is given;
# the uninstaller after the upgrade leaves what it leaves after a single installation.
#
# Needs the Windows build (scripts/build-windows.sh); takes its installer when
# scripts/windows/test-installer.sh has made it, and makes it otherwise. N+1 is built into
# build-windows-next/ (or $KLX_WINDOWS_NEXT_BUILD_DIR) with the installer's programs alone, through
# ccache when there is one, so that only what carries the version is compiled again. Wine runs in
# a throw-away prefix of its own. Called by scripts/test-windows.sh after the installer suite.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
next_build=${KLX_WINDOWS_NEXT_BUILD_DIR:-$win-next}

wine_prefix wine-upgrade
# Silent installation needs no display; without one nothing can wait for a click.
unset DISPLAY WAYLAND_DISPLAY

echo "== Upgrade from one version to the next"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
# The next version: the last of its numbers one up (1.0 -> 1.1, 2.3.9 -> 2.3.10).
next=${version%.*}.$((${version##*.} + 1))
installer=$win/klx56-update-$version-x64-setup.exe
if [ ! -f "$installer" ]; then
  "$top/scripts/package-windows.sh" >"$work/package.out" 2>&1 || {
    cat "$work/package.out" >&2
    exit 1
  }
fi

# ccache finds the first build's objects when it hashes neither the build folder (the debugging
# sections name it) nor absolute paths below the sources.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
build_started=$SECONDS
cmake -S "$top" -B "$next_build" -G Ninja -DCMAKE_BUILD_TYPE=${KLX_BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DKLX_PROJECT_VERSION="$next" \
  -DKLX_BUILD_TESTS=OFF -DKLX_BUILD_BENCH=OFF "${launcher[@]}" >"$work/next-configure.log" 2>&1 || {
  cat "$work/next-configure.log" >&2
  exit 1
}
KLX_WINDOWS_BUILD_DIR=$next_build "$top/scripts/package-windows.sh" >"$work/next-package.out" 2>&1 || {
  tail -n 30 "$work/next-package.out" >&2
  exit 1
}
next_installer=$(tail -n 1 "$work/next-package.out")
echo "   $(basename "$installer") and $(basename "$next_installer") (N+1 built in $((SECONDS - build_started)) s)"

wine_boot
installed_paths
snapshot >"$work/before.files"

# install NAME INSTALLER ARGS...: the installer, silently, its status in rc.
install() {
  local name=$1 file=$2
  shift 2
  local try
  for try in 1 2; do
    rc=0
    timeout "$bound" "$wine" "$file" /S "$@" >"$work/$name.out" 2>&1 || rc=$?
    # The installer's last registry writes reach the files once the server has nothing to run.
    timeout 60 "$wineserver" -w 2>/dev/null || true
    # Under Wine a silent installer now and then ends at once with an odd status and does
    # nothing (seen on a loaded machine); it is said, and tried once more. A refusal (1638, 8 bits
    # under Wine) and success are answers, not such an end.
    case "$rc" in 0 | $((1638 % 256))) return 0 ;; esac
    [ "$try" = 2 ] || echo "        $name: the installer ended with $rc; tried once more"
  done
}
# runs_as VERSION: both installed programs print VERSION.
runs_as() {
  local program out ok=0
  for program in klx56-cli.exe klx56-update.exe; do
    [ -f "$folder/$program" ] || continue
    out=$(cd "$folder" && timeout 60 "$wine" "$program" --version 2>&1 | tr -d '\r') || true
    grep -qxF -- "${program%.exe} $1" <<<"$out" || { ok=1; echo "        $program --version: $out"; }
  done
  return $ok
}
# entries: the Add/Remove Programs entries of the product, as "name version" lines.
entries() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '
      /^HKEY/ { key = $0; sub(/.*\\/, "", key); shown = "" }
      $1 == "DisplayName" && $3 == "KLX56" { shown = key }
      $1 == "DisplayVersion" && shown != "" { print shown " " $3 }'
}
one_entry() {
  local got
  got=$(entries | sort -u)
  [ "$got" = "KLX56 $1" ] || { echo "        entries: $(tr '\n' ';' <<<"$got")"; return 1; }
}
# setting KEY NAME: the value of a registry setting, or nothing.
setting() {
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n {print $3}'
}
user_key='HKCU\Software\Orvanta\Klx'
machine_key='HKLM\Software\Orvanta\Klx'
kept() {
  local ok=0
  cmp -s "$top/tests/firmware/signatures/maker.pub" "$keys/maker.pub" || { ok=1; echo "        the trusted key is gone"; }
  [ "$(setting "$user_key" intern)" = "$(printf '0x%x' "$(access_value "$win")")" ] ||
    { ok=1; echo "        the user's setting intern is \"$(setting "$user_key" intern)\""; }
  [ "$(setting "$machine_key" requireSigned)" = true ] ||
    { ok=1; echo "        the machine's setting requireSigned is \"$(setting "$machine_key" requireSigned)\""; }
  return $ok
}

# run_station NAME PROGRAM: PROGRAM (a klx56-cli.exe) runs a station that waits for a logger on
# a port that never comes, until stop_station; its pid in station_pid. It has started once it
# says so on its output.
run_station() {
  "$wine" "$2" station --yes --slot Bench=COM7 --log "Z:${work//\//\\}\\$1.log" \
    >"$work/$1.station" 2>&1 &
  station_pid=$!
  suite_pids+=("$station_pid")
  local _
  for _ in $(seq 600); do
    [ -s "$work/$1.station" ] && return 0
    kill -0 "$station_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "        $2 did not start:"
  sed 's/^/        | /' "$work/$1.station"
  return 1
}
stop_station() {
  kill "$station_pid" 2>/dev/null || true
  wait "$station_pid" 2>/dev/null || true
  # Its handles go once the server has seen the process end.
  sleep 1
}
# install_busy NAME INSTALLER ARGS...: the installer, silently, once, while a program runs (so
# that the Wine server is not waited for: it serves the program until the end); status in rc.
install_busy() {
  local name=$1 file=$2
  shift 2
  rc=0
  timeout "$bound" "$wine" "$file" /S "$@" >"$work/$name.out" 2>&1 || rc=$?
}
# installed_hashes: the SHA-256 of every installed file.
installed_hashes() { (cd "$folder" && sha256sum -- *); }
# setup_log: the install log the installer and the uninstaller append to (in the temporary
# folder of the user who runs them).
setup_log() {
  local log
  log=$(find "$drive/users" -name KLX56-setup.log 2>/dev/null | head -n 1)
  [ -n "$log" ] && tr -d '\r' <"$log"
}
# unchanged VERSION NAME: the files as in NAME.hashes, the programs at VERSION, one entry with it.
unchanged() {
  local ok=0
  installed_hashes | cmp -s - "$work/$2.hashes" || { ok=1; echo "        the installed files changed"; }
  runs_as "$1" || ok=1
  one_entry "$1" || ok=1
  return $ok
}
# refused_while_running NAME: the refusal of a silent run in the install log, with its status.
refused_while_running() {
  setup_log | grep -F "is running" | grep -qF "nothing was changed (exit status 5)" ||
    { echo "        install log:"; setup_log | sed 's/^/        | /'; return 1; }
}

install first "$installer"
check "N=$version installed silently: 0" test "$rc" = 0
check "N runs as $version" runs_as "$version"
cp "$top/tests/firmware/signatures/maker.pub" "$keys/"
"$wine" reg add "$user_key" /v intern /t REG_DWORD /d "$(access_value "$win")" /f >/dev/null 2>&1
"$wine" reg add "$machine_key" /v requireSigned /d true /f >/dev/null 2>&1
snapshot >"$work/first.files"

echo "== While klx56-cli.exe runs"
installed_hashes >"$work/first.hashes"
if run_station busy-upgrade "$folder/klx56-cli.exe"; then
  install_busy busy-upgrade "$next_installer"
  check "N+1 over N while the installed klx56-cli.exe runs: 5" test "$rc" = 5
  check "the refusal is a line in the install log" refused_while_running
  stop_station
  check "after the refusal the files, the version $version and the entry are as they were" \
    unchanged "$version" first
else
  fail "the installed klx56-cli.exe runs a station"
fi

upgrade_started=${EPOCHREALTIME/./}
install upgrade "$next_installer"
upgrade_ms=$(((${EPOCHREALTIME/./} - upgrade_started) / 1000))
check "N+1=$next over N silently: 0, no question asked ($upgrade_ms ms)" test "$rc" = 0
check "the programs are replaced: they run as $next" runs_as "$next"
check "the trusted key, the user's and the machine's settings are kept" kept
check "one Add/Remove Programs entry, with $next" one_entry "$next"
snapshot >"$work/upgraded.files"
check "the upgrade leaves the same files as the first installation" \
  cmp -s "$work/first.files" "$work/upgraded.files"

install downgrade "$installer"
# Wine hands a Windows status on as a Linux one, of eight bits: 1638 arrives as 102.
check "N over N+1 is refused: 1638" test "$rc" = $((1638 % 256))
check "after the refusal the programs still run as $next" runs_as "$next"
check "after the refusal the entry still says $next" one_entry "$next"

# The build's own program holds no installed file: only its announcement can stop the installer.
installed_hashes >"$work/upgraded.hashes"
if run_station busy-downgrade "$cli"; then
  install_busy busy-downgrade "$installer" /ALLOWDOWNGRADE
  check "N over N+1 with /ALLOWDOWNGRADE while a klx56-cli.exe from elsewhere runs: 5" \
    test "$rc" = 5
  stop_station
  check "after the refusal the files, the version $next and the entry are as they were" \
    unchanged "$next" upgraded
else
  fail "the build's klx56-cli.exe runs a station"
fi

install allowed "$installer" /ALLOWDOWNGRADE
check "N over N+1 with /ALLOWDOWNGRADE: 0" test "$rc" = 0
check "after /ALLOWDOWNGRADE the programs run as $version" runs_as "$version"
check "after /ALLOWDOWNGRADE the key and the settings are kept" kept
check "after /ALLOWDOWNGRADE one entry, with $version" one_entry "$version"

install again "$next_installer"
check "N+1 over N once more: 0" test "$rc" = 0

# The uninstaller runs in place with _?= (otherwise a copy of it goes on alone and its status is
# lost), so that its status tells. NSIS takes _?= only unquoted, and Wine quotes an argument with
# a space: the folder goes by its short name.
installed_hashes >"$work/again.hashes"
if run_station busy-uninstall "$folder/klx56-cli.exe"; then
  rc=0
  timeout "$bound" "$wine" "$folder/uninstall.exe" /S '_?=C:\PROGRA~1\KLX56' \
    >"$work/busy-uninstall.out" 2>&1 || rc=$?
  check "the uninstaller while the installed klx56-cli.exe runs: 5" test "$rc" = 5
  [ "$rc" = 5 ] || echo "        exit status $rc"
  stop_station
  check "after the refusal the files, the version $next and the entry are as they were" \
    unchanged "$next" again
else
  fail "the installed klx56-cli.exe runs a station"
fi
rc=0
uninstall_silently || rc=$?
check "silent uninstallation after the upgrades: 0" test "$rc" = 0
snapshot >"$work/after.files"
# As after a single installation: the administrator's key stays, and so its folder.
left=$(comm -13 "$work/before.files" "$work/after.files" | tr '\n' ' ')
want_left="./ProgramData/KLX56 ./ProgramData/KLX56/trusted-keys ./ProgramData/KLX56/trusted-keys/maker.pub "
check "the uninstaller leaves what it leaves after a single installation" test "$left" = "$want_left"
[ "$left" = "$want_left" ] || echo "        left behind: $left"
check "no Add/Remove Programs entry is left" test -z "$(entries)"

suite_end "upgrade suite"
