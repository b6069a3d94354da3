#!/usr/bin/env bash
# Writes the Chocolatey package of an installer into OUT_DIR: klx56-update.nuspec and
# tools/chocolateyinstall.ps1, which downloads the installer, checks its SHA-256 and runs it
# silently. "choco pack" in OUT_DIR makes the .nupkg.
#
# Usage: packaging/windows/chocolatey.sh INSTALLER VERSION OUT_DIR
#
# KLX_RELEASE_URL is the address the installer is published at; until it is known the script
# holds a placeholder, to be filled in before the package is pushed.
set -euo pipefail
installer=$1 version=$2 out=$3
name=$(basename "$installer")
url=${KLX_RELEASE_URL:-https://downloads.orvanta.example/klx56/$version/$name}
sha256=$(sha256sum "$installer" | cut -d' ' -f1)
rm -rf "$out"
mkdir -p "$out/tools"

cat >"$out/klx56-update.nuspec" <<END
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd">
  <metadata>
    <id>klx56-update</id>
    <version>$version</version>
    <title>KLX56 Firmware Update</title>
    <authors>Orvanta</authors>
    <owners>Orvanta</owners>
    <projectUrl>https://orvanta.example</projectUrl>
    <copyright>Copyright 2017 Orvanta</copyright>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <summary>Firmware update for KLX56 data loggers</summary>
    <description>Replaces the firmware of a KLX56 data logger over its USB serial adapter or a network port: a desktop window (klx56-update) and the same update for scripts and production lines (klx56-cli).</description>
    <tags>klx56 data-logger firmware</tags>
  </metadata>
  <files>
    <file src="tools\\**" target="tools" />
  </files>
</package>
END

# Chocolatey runs this under PowerShell; CRLF line ends as every Windows editor expects.
sed 's/$/\r/' >"$out/tools/chocolateyinstall.ps1" <<END
\$ErrorActionPreference = 'Stop'

# The NSIS installer, silent. Its 1638 (a newer version is installed, left as it is) fails the
# installation of this package, as it should.
\$packageArgs = @{
  packageName    = \$env:ChocolateyPackageName
  fileType       = 'exe'
  url            = '$url'
  checksum       = '$sha256'
  checksumType   = 'sha256'
  silentArgs     = '/S'
  validExitCodes = @(0)
}
Install-ChocolateyPackage @packageArgs
END
