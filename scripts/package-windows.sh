#!/usr/bin/env bash
# Makes the Windows installer build-windows/klx56-update-<version>-x64-setup.exe with NSIS from
# the cross build: the window and klx56-cli.exe with the crypto DLLs and the licence texts,
# installed per machine into Program Files\KLX56 (packaging/windows/klx56-update.nsi;
# docs/windows.md). Beside it go the package managers' manifests, with the installer's SHA-256:
# winget/ (packaging/windows/winget.sh) and chocolatey/ (packaging/windows/chocolatey.sh).
#
# With KLX_SIGN_PKCS12 (and KLX_SIGN_PASSWORD) or a PKCS#11 token named in the environment
# (packaging/windows/sign.sh), the programs, the uninstaller and the installer are signed; a
# failed signature fails the build. Without them the release is unsigned, and this says so.
#
# Usage: scripts/package-windows.sh   (builds what it needs; prints the installer's path last)
set -euo pipefail
# The password leaves the environment before anything is started: the build (CMake, the
# compilers), makensis and every tool would inherit it. It is kept in an unexported variable and
# handed to sign.sh through a pipe on descriptor 3 (sign_with_password).
have_sign_password=0
sign_password=
if [ -n "${KLX_SIGN_PASSWORD+set}" ]; then
  sign_password=$KLX_SIGN_PASSWORD
  have_sign_password=1
fi
unset KLX_SIGN_PASSWORD
# sign_with_password COMMAND...: the command with the password readable once on descriptor 3,
# when there is one (printf is the shell's own: no program gets it on its command line).
sign_with_password() {
  if [ $have_sign_password = 1 ]; then
    KLX_SIGN_PASSWORD_FD=3 "$@" 3< <(printf '%s' "$sign_password")
  else
    "$@"
  fi
}
top=$(cd "$(dirname "$0")/.." && pwd)
win=${KLX_WINDOWS_BUILD_DIR:-$top/build-windows}

"$top/scripts/install-deps.sh" test
# The window is built where its sources are; until then the installer holds the command-line
# tool alone and says so.
mkdir -p "$win"
targets=(klx56-cli)
[ -f "$top/ui/win32/CMakeLists.txt" ] && targets+=(klx56-update)
"$top/scripts/build-windows.sh" "${targets[@]}" >"$win/package-build.log" 2>&1 || {
  tail -n 30 "$win/package-build.log" >&2
  echo "package-windows: the Windows build failed (whole log: $win/package-build.log)" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $win/CMakeCache.txt" >&2; exit 1; }
# The version resource wants four numbers.
IFS=. read -r v1 v2 v3 v4 <<<"$version"
file_version=${v1:-0}.${v2:-0}.${v3:-0}.${v4:-0}

# The files as they are installed; texts with Windows line ends, which every editor there shows.
stage=$win/installer-stage
rm -rf "$stage"
mkdir -p "$stage"
defines=()
cp "$win/cli/klx56-cli.exe" "$win/cli/libgcrypt-20.dll" "$win/cli/libgpg-error-0.dll" "$stage/"
if [ -f "$win/ui/klx56-update.exe" ]; then
  cp "$win/ui/klx56-update.exe" "$stage/"
  defines+=(-DKLX_WINDOW)
else
  echo "package-windows: $win/ui/klx56-update.exe is not built; the installer holds klx56-cli.exe alone" >&2
fi
# The programs without their debugging sections, which the build keeps for the tests' traces.
x86_64-w64-mingw32-strip --strip-debug "$stage"/*.exe
sign=$top/packaging/windows/sign.sh
signing=0
if [ -n "${KLX_SIGN_PKCS12:-}${KLX_SIGN_PKCS11_KEY:-}" ]; then
  signing=1
  for program in "$stage"/*.exe; do
    sign_with_password "$sign" "$program" >/dev/null
  done
  defines+=(-DKLX_SIGN="$sign")
else
  echo "package-windows: KLX_SIGN_PKCS12 is not set: the programs and the installer are not signed" >&2
fi
crlf() { sed 's/\r*$/\r/' "$1" >"$stage/$2"; }
crlf "$top/packaging/copyright" copyright.txt
crlf /usr/share/doc/libgcrypt-mingw-w64-dev/copyright libgcrypt-copyright.txt
crlf /usr/share/doc/libgpg-error-mingw-w64-dev/copyright libgpg-error-copyright.txt
crlf /usr/share/common-licenses/LGPL-2.1 LGPL-2.1.txt

# The architecture in the name: package managers and users choose by it.
installer=$win/klx56-update-$version-x64-setup.exe
rm -f "$installer"
# makensis signs the uninstaller as it writes it (!uninstfinalize), with the password it passes
# on to sign.sh on descriptor 3: the one signature made inside it.
sign_with_password makensis -V2 -INPUTCHARSET UTF8 -DKLX_VERSION="$version" \
  -DKLX_FILE_VERSION="$file_version" -DKLX_STAGE="$stage" -DKLX_OUTFILE="$installer" \
  "${defines[@]}" "$top/packaging/windows/klx56-update.nsi"
[ -f "$installer" ] || { echo "package-windows: makensis did not make $installer" >&2; exit 1; }
# The installer is signed once it is whole, before its checksum goes into the manifests.
if [ $signing = 1 ]; then
  sign_with_password "$sign" "$installer" >/dev/null || {
    rm -f "$installer"
    echo "package-windows: the installer could not be signed" >&2
    exit 1
  }
fi
sign_password=

"$top/packaging/windows/winget.sh" "$installer" "$version" "$win/winget"
"$top/packaging/windows/chocolatey.sh" "$installer" "$version" "$win/chocolatey"
echo "$installer"
