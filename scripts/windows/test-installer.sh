#!/usr/bin/env bash
# The Windows installer under Wine: a release signed by a throw-away certificate authority made
# here with openssl, whose every signature osslsigncode verifies against that authority while a
# copy with one byte changed fails; the same version, publisher and product name in the version
# resource of every program and of the installer; the winget and Chocolatey manifests beside it,
# parsed, with the installer's SHA-256. A silent installation puts both programs, their DLLs and
# licence texts into Program Files\KLX56, where they start; the Start-menu entries, the entry in
# Add/Remove Programs and the machine's trusted-keys folder (which the installed tool reads) are
# there; a file it cannot write ends it with 2; the silent uninstaller takes away all of it but
# the keys an administrator added.
#
# Needs the Windows build (scripts/build-windows.sh); makes the installer with
# scripts/package-windows.sh. Wine runs in a throw-away prefix of its own, made afresh each run,
# so that it can run beside the other Wine suites. Called by scripts/test-windows.sh.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wine_prefix wine-installer
# Silent installation needs no display; without one nothing can wait for a click.
unset DISPLAY WAYLAND_DISPLAY

echo "== Installer, signed by a throw-away authority"
# The authority and the signer's certificate live in the work folder of this run only.
authority=$work/authority
mkdir -p "$authority"
(
  cd "$authority"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=KLX56 test authority" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
    -subj "/O=Orvanta/CN=Orvanta test signer"
  printf '%s\n' basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=codeSigning >signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 2 \
    -extfile signer.ext -out signer.pem
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
    -passout pass:throw-away
) >"$work/authority.log" 2>&1 || { cat "$work/authority.log" >&2; exit 1; }

# osslsigncode, first on the path while the release is made: before the real one signs, it
# writes down its command line and the environment of itself and of every process between it and
# the packaging script (sign.sh, makensis), which must not hold the password.
password=throw-away
spy=$work/spy
mkdir -p "$spy"
cat >"$spy/osslsigncode" <<END
#!/bin/bash
{
  echo "== osslsigncode \$*"
  pid=\$\$
  while [ "\$pid" -gt 1 ]; do
    cmd=\$(tr '\\0' ' ' </proc/\$pid/cmdline)
    case \$cmd in *package-windows.sh*) break ;; esac
    echo "-- \$pid \$cmd"
    tr '\\0' '\\n' </proc/\$pid/environ
    pid=\$(sed 's/.*) //' /proc/\$pid/stat | cut -d' ' -f2)
  done
} >>"$work/signing-environment.txt"
exec /usr/bin/osslsigncode "\$@"
END
chmod +x "$spy/osslsigncode"
rm -f "$work/signing-environment.txt"
PATH=$spy:$PATH KLX_SIGN_PKCS12=$authority/signer.p12 KLX_SIGN_PASSWORD=$password \
  "$top/scripts/package-windows.sh" >"$work/package.out" 2>&1 || {
  cat "$work/package.out" >&2
  exit 1
}
installer=$(tail -n 1 "$work/package.out")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
echo "   $(basename "$installer") ($(($(stat -c %s "$installer") / 1024)) KiB)"
window=1
[ -f "$win/installer-stage/klx56-update.exe" ] || window=0
check "the installer is named klx56-update-$version-x64-setup.exe" \
  test "$(basename "$installer")" = "klx56-update-$version-x64-setup.exe"
check "signing was not skipped" bash -c "! grep -q 'not signed' '$work/package.out'"
# signed_without_password: osslsigncode signed the programs, the uninstaller and the installer,
# and neither its environment and command line nor those of the processes that started it
# (sign.sh, makensis) held the password.
signed_without_password() {
  local log=$work/signing-environment.txt signatures
  signatures=$(grep -c '^== osslsigncode sign' "$log" 2>/dev/null) || true
  [ "${signatures:-0}" -ge $((${#programs[@]} + 2)) ] ||
    { echo "        osslsigncode signed ${signatures:-0} times"; return 1; }
  ! grep -qF -- "$password" "$log" || {
    echo "        the password was seen:"
    grep -F -- "$password" "$log" | sed 's/^/        | /'
    return 1
  }
}

# verified FILE: osslsigncode finds a SHA-256 signature of the test signer that the authority
# vouches for, and the file's digest matches it.
verified() {
  local log
  log=$work/verify-$(basename "$1").log
  osslsigncode verify -CAfile "$authority/ca.pem" -in "$1" >"$log" 2>&1 &&
    grep -q 'Message digest algorithm  *: SHA256' "$log" &&
    grep -q 'Subject: /O=Orvanta/CN=Orvanta test signer' "$log"
}
# One byte of the file's body changed: a byte the signature's digest covers in every PE file
# (past the headers, in the first section or the installer's data).
tampered_copy() {
  local copy=$work/tampered-$(basename "$1")
  cp "$1" "$copy"
  local byte
  byte=$(od -An -tu1 -j 1100 -N 1 "$copy" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$copy" bs=1 seek=1100 count=1 conv=notrunc 2>/dev/null
  echo "$copy"
}
programs=(klx56-cli.exe)
[ $window = 1 ] && programs+=(klx56-update.exe)
for program in "${programs[@]}"; do
  check "signed: $program (SHA-256, verified against the test authority)" \
    verified "$win/installer-stage/$program"
done
check "the signing password reached no environment and no command line of osslsigncode, sign.sh or makensis" \
  signed_without_password
check "signed: the installer (SHA-256, verified against the test authority)" verified "$installer"
for file in "$win/installer-stage/klx56-cli.exe" "$installer"; do
  copy=$(tampered_copy "$file")
  rc=0
  osslsigncode verify -CAfile "$authority/ca.pem" -in "$copy" >"$copy.log" 2>&1 || rc=$?
  check "a copy of $(basename "$file") with one byte changed fails verification" test "$rc" != 0
done
rc=0
osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in "$installer" >"$work/verify-system.log" 2>&1 || rc=$?
check "the test authority is one the system does not trust" test "$rc" != 0

# The version resource: its text values as the UTF-16 strings they are stored as, the value after
# its key.
resource_value() { strings -n 1 -el "$1" | grep -m 1 -A 1 -x -- "$2" | tail -n 1; }
same_resources() {
  local file=$1 ok=0 key want
  for key in ProductName CompanyName ProductVersion; do
    case $key in
      ProductName) want="KLX56 Firmware Update" ;;
      CompanyName) want=Orvanta ;;
      ProductVersion) want=$version ;;
    esac
    got=$(resource_value "$file" "$key")
    [ "$got" = "$want" ] || { ok=1; echo "        $key: \"$got\", wanted \"$want\""; }
  done
  return $ok
}
for file in "${programs[@]/#/$win/installer-stage/}" "$installer"; do
  check "version resource of $(basename "$file"): KLX56 Firmware Update, Orvanta, $version" \
    same_resources "$file"
done

echo "== Package-manager manifests"
# parsed FOLDER: every file of the manifests parses, and the checks in python hold.
manifests_hold() {
  python3 - "$win/winget" "$win/chocolatey" "$version" "$(sha256sum "$installer" | cut -d' ' -f1)" <<'PY'
import pathlib, re, sys, xml.etree.ElementTree as ET
import yaml

winget, choco, version, sha = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3], sys.argv[4]
problems = []
docs = {}
for f in sorted(winget.glob("*.yaml")):
    docs[yaml.safe_load(f.read_text())["ManifestType"]] = yaml.safe_load(f.read_text())
if sorted(docs) != ["defaultLocale", "installer", "version"]:
    problems.append(f"winget: manifest types {sorted(docs)}")
for kind, doc in docs.items():
    if doc.get("PackageVersion") != version or doc.get("ManifestVersion") != "1.6.0":
        problems.append(f"winget {kind}: version {doc.get('PackageVersion')!r}, schema {doc.get('ManifestVersion')!r}")
inst = docs.get("installer", {})
want = {"InstallerType": "nullsoft", "Scope": "machine"}
for k, v in want.items():
    if inst.get(k) != v:
        problems.append(f"winget installer: {k} is {inst.get(k)!r}")
if inst.get("InstallerSwitches", {}).get("Silent") != "/S":
    problems.append("winget installer: no silent switch /S")
installers = inst.get("Installers", [])
if len(installers) != 1 or installers[0].get("InstallerSha256", "").lower() != sha:
    problems.append(f"winget installer: checksum {installers}")
if installers and installers[0].get("Architecture") != "x64":
    problems.append("winget installer: not x64")

ns = {"n": "http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd"}
meta = ET.parse(choco / "klx56-update.nuspec").getroot().find("n:metadata", ns)
if meta is None or meta.findtext("n:version", namespaces=ns) != version:
    problems.append("nuspec: no metadata with the version")
script = (choco / "tools" / "chocolateyinstall.ps1").read_text()
values = dict(re.findall(r"^\s*(\w+)\s*=\s*'([^']*)'", script, re.M))
if values.get("checksum", "").lower() != sha:
    problems.append(f"chocolateyinstall.ps1: checksum {values.get('checksum')!r}")
if values.get("checksumType") != "sha256" or values.get("silentArgs") != "/S":
    problems.append(f"chocolateyinstall.ps1: {values}")
if not values.get("url", "").endswith(f"/klx56-update-{version}-x64-setup.exe"):
    problems.append(f"chocolateyinstall.ps1: url {values.get('url')!r}")
for p in problems:
    print("        " + p)
sys.exit(1 if problems else 0)
PY
}
check "winget (version, installer, defaultLocale) and Chocolatey manifests parse, with sha256sum of the installer" \
  manifests_hold

wine_boot

installed_paths
snapshot >"$work/before.files"

# Wine's icacls only prints what it was asked (it changes no ACL), so its command line is what
# can be checked here.
rc=0
install_started=${EPOCHREALTIME/./}
WINEDEBUG=-all,fixme+icacls timeout "$bound" "$wine" "$installer" /S >"$work/install.out" 2>&1 || rc=$?
install_ms=$(((${EPOCHREALTIME/./} - install_started) / 1000))
check "silent installation: 0 ($install_ms ms)" test "$rc" = 0
[ "$rc" = 0 ] || echo "        exit status $rc"
check "signed: the installed uninstall.exe (SHA-256, verified against the test authority)" \
  verified "$folder/uninstall.exe"

expected="LGPL-2.1.txt copyright.txt klx56-cli.exe libgcrypt-20.dll libgcrypt-copyright.txt libgpg-error-0.dll libgpg-error-copyright.txt uninstall.exe"
[ $window = 1 ] && expected="$expected klx56-update.exe"
got=$(ls "$folder" 2>/dev/null | sort | tr '\n' ' ') || true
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
  "$(access_value "$win")" /f >/dev/null 2>&1
rc=0
(cd "$folder" && timeout 60 "$wine" klx56-cli.exe firmware --file "Z:$signatures/signed.klx") \
  >"$work/signed.out" 2>&1 || rc=$?
check "installed klx56-cli.exe trusts a key in the machine's folder" \
  grep -qF "signed by key $maker_id" "$work/signed.out"
[ "$rc" = 0 ] || echo "        exit status $rc"

# A file the installer cannot write that no program holds (a folder where a licence text goes):
# the installation stops unfinished with 2 and says so, instead of a success.
rm -f "$folder/copyright.txt"
mkdir "$folder/copyright.txt"
rc=0
timeout "$bound" "$wine" "$installer" /S >"$work/unwritable.out" 2>&1 || rc=$?
timeout 60 "$wineserver" -w 2>/dev/null || true
check "a file that cannot be written ends the installation with 2" test "$rc" = 2
[ "$rc" = 2 ] || echo "        exit status $rc"
setup_log=$(find "$drive/users" -name KLX56-setup.log 2>/dev/null | head -n 1)
check "the unfinished installation is a line in the install log" \
  grep -qF "could be written; the installation is not complete" "${setup_log:-/dev/null}"
rmdir "$folder/copyright.txt"

echo "== Uninstaller"
rc=0
uninstall_started=${EPOCHREALTIME/./}
uninstall_silently || rc=$?
uninstall_ms=$(((${EPOCHREALTIME/./} - uninstall_started) / 1000))
check "silent uninstallation: 0 ($uninstall_ms ms)" test "$rc" = 0
snapshot >"$work/after.files"
# What stays: the administrator's key, and so its folder.
left=$(comm -13 "$work/before.files" "$work/after.files" | tr '\n' ' ')
want_left="./ProgramData/KLX56 ./ProgramData/KLX56/trusted-keys ./ProgramData/KLX56/trusted-keys/maker.pub "
check "the uninstaller removes what it installed and keeps the added key" test "$left" = "$want_left"
[ "$left" = "$want_left" ] || echo "        left behind: $left"
rc=0
"$wine" reg query "$uninstall_key" >/dev/null 2>&1 || rc=$?
check "the Add/Remove Programs entry is gone" test "$rc" != 0

suite_end "installer suite"
