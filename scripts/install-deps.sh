#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
#
# Usage: scripts/install-deps.sh [test] [package] [screenshots]
#   (none):      what building and running the programs needs (scripts/run.sh)
#   package:     also the manual pages, the icon and the Debian package (scripts/package.sh)
#   test:        also the tests, benchmarks, sanitizers and fuzzers, the manual pages and the
#                Debian package with its checks, and the Windows build under Wine
#                (scripts/test.sh, scripts/test-windows.sh) with its installer
#                (scripts/package-windows.sh)
#   screenshots: also what scripts/screenshots.sh needs to take pictures of the windows (the
#                Qt one and the Win32 one under Wine)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libudev-dev libcli11-dev libgcrypt20-dev
)
for group in "$@"; do
  case "$group" in
    test)
      packages+=(
        libgtest-dev libgmock-dev googletest libbenchmark-dev
        # signatures made by the real tool for the signature tests
        minisign
        # a real device server in front of the simulated logger for the network-port tests
        ser2net
        clang libclang-rt-14-dev
        xvfb xauth
        # manual pages, icon, the Debian package and its checks
        scdoc librsvg2-bin dpkg-dev lintian desktop-file-utils man-db bash-completion
        # the Windows build, its installer and their tests under Wine (the window driven by
        # keys, its message texts read from the clipboard)
        g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev wine64 wine nsis xdotool xclip
        # the release's signatures, made and checked against a throw-away authority, and its
        # package-manager manifests read back
        osslsigncode openssl python3-yaml ccache
      )
      ;;
    package) packages+=(scdoc librsvg2-bin dpkg-dev) ;;
    screenshots)
      packages+=(
        xvfb xauth imagemagick xdotool x11-utils openbox
        # the Win32 window, cross-built and run under Wine
        g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev wine64 wine
      )
      ;;
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
