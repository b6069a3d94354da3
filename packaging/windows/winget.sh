#!/usr/bin/env bash
# Writes the winget manifest of an installer (schema 1.6.0): the version, installer and
# default-locale files, named as the winget community repository wants them, into OUT_DIR.
#
# Usage: packaging/windows/winget.sh INSTALLER VERSION OUT_DIR
#
# KLX_RELEASE_URL is the address the installer is published at; until it is known the manifest
# holds a placeholder, to be filled in before it is submitted.
set -euo pipefail
installer=$1 version=$2 out=$3
id=Orvanta.KLX56Update
name=$(basename "$installer")
url=${KLX_RELEASE_URL:-https://downloads.orvanta.example/klx56/$version/$name}
sha256=$(sha256sum "$installer" | cut -d' ' -f1 | tr a-f A-F)
schema=https://aka.ms/winget-manifest
rm -rf "$out"
mkdir -p "$out"

# Versions are quoted: YAML would read 1.10 as the number 1.1.
cat >"$out/$id.yaml" <<END
# yaml-language-server: \$schema=$schema.version.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: "$version"
DefaultLocale: en-US
ManifestType: version
ManifestVersion: 1.6.0
END

# The NSIS installer: /S silent, /D= the folder (last on its command line, unquoted); 1638 when a
# newer version is installed, 5 when the programs run (nothing is changed). ProductCode is the
# name of its Add/Remove Programs entry, by which winget finds an installed version to upgrade.
cat >"$out/$id.installer.yaml" <<END
# yaml-language-server: \$schema=$schema.installer.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: "$version"
MinimumOSVersion: 10.0.0.0
InstallerType: nullsoft
Scope: machine
InstallModes:
  - interactive
  - silent
  - silentWithProgress
InstallerSwitches:
  Silent: /S
  SilentWithProgress: /S
  InstallLocation: /D=<INSTALLPATH>
UpgradeBehavior: install
ElevationRequirement: elevatesSelf
ExpectedReturnCodes:
  - InstallerReturnCode: 1638
    ReturnResponse: downgrade
  - InstallerReturnCode: 5
    ReturnResponse: packageInUse
ProductCode: KLX56
AppsAndFeaturesEntries:
  - DisplayName: KLX56 Firmware Update
    Publisher: Orvanta
    DisplayVersion: "$version"
    ProductCode: KLX56
Installers:
  - Architecture: x64
    InstallerUrl: $url
    InstallerSha256: $sha256
ManifestType: installer
ManifestVersion: 1.6.0
END

cat >"$out/$id.locale.en-US.yaml" <<END
# yaml-language-server: \$schema=$schema.defaultLocale.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: "$version"
PackageLocale: en-US
Publisher: Orvanta
PublisherUrl: https://orvanta.example
PackageName: KLX56 Firmware Update
License: Proprietary
Copyright: Copyright 2017 Orvanta
ShortDescription: Firmware update for KLX56 data loggers
Description: >-
  Replaces the firmware of a KLX56 data logger over its USB serial adapter or a network port:
  a desktop window (klx56-update) and the same update for scripts and production lines
  (klx56-cli).
Moniker: klx56-update
Tags:
  - data-logger
  - firmware
ManifestType: defaultLocale
ManifestVersion: 1.6.0
END
