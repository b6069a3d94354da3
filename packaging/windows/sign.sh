#!/usr/bin/env bash
# Signs one Windows program in place with an Authenticode signature (SHA-256) by osslsigncode.
# scripts/package-windows.sh calls it for the programs, and makensis for the uninstaller it writes
# and for the installer itself (!uninstfinalize, !finalize in klx56-update.nsi).
#
# Usage: packaging/windows/sign.sh FILE
#
# The certificate and key never live in the repository; they are named by the environment:
#   KLX_SIGN_PKCS12         a PKCS#12 file with the key and the certificate chain
#   KLX_SIGN_PASSWORD       its password (may be empty)
# or, for a key on a token:
#   KLX_SIGN_PKCS11_MODULE  the token's PKCS#11 module (.so)
#   KLX_SIGN_PKCS11_KEY     the key's PKCS#11 URI (pkcs11:token=...;object=...)
#   KLX_SIGN_CERTS          the certificate chain as a PEM file
#   KLX_SIGN_PASSWORD       the token's PIN (may be empty when the module asks itself)
# and, for either:
#   KLX_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server, so that the signature stays valid
#                           after the certificate expires (optional; needs the network)
set -euo pipefail
file=$1
[ -f "$file" ] || { echo "sign: $file does not exist" >&2; exit 1; }

args=(-h sha256 -n "KLX56 Firmware Update" -i "https://orvanta.example/klx56")
if [ -n "${KLX_SIGN_PKCS12:-}" ]; then
  args+=(-pkcs12 "$KLX_SIGN_PKCS12")
elif [ -n "${KLX_SIGN_PKCS11_KEY:-}" ]; then
  args+=(-pkcs11module "${KLX_SIGN_PKCS11_MODULE:?KLX_SIGN_PKCS11_MODULE names the module of the token}"
    -key "$KLX_SIGN_PKCS11_KEY" -certs "${KLX_SIGN_CERTS:?KLX_SIGN_CERTS names the certificate chain}")
else
  echo "sign: neither KLX_SIGN_PKCS12 nor KLX_SIGN_PKCS11_KEY is set" >&2
  exit 1
fi
[ -z "${KLX_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$KLX_SIGN_TIMESTAMP_URL")

# The password goes through a file only this user can read: on the command line every user of
# the machine would see it in the process list.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -n "${KLX_SIGN_PASSWORD+set}" ]; then
  (umask 077 && printf '%s' "$KLX_SIGN_PASSWORD" >"$tmp/pass")
  args+=(-readpass "$tmp/pass")
fi

if ! osslsigncode sign "${args[@]}" -in "$file" -out "$tmp/signed" >"$tmp/log" 2>&1; then
  cat "$tmp/log" >&2
  echo "sign: osslsigncode could not sign $file" >&2
  exit 1
fi
# The signed copy replaces the file as a whole: makensis and the packaging script read it next.
cat "$tmp/signed" >"$file"
echo "signed $(basename "$file")"
