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
#   KLX_SIGN_PASSWORD_FD    instead of KLX_SIGN_PASSWORD: the number of an open descriptor the
#                           password is read from, to its end (scripts/package-windows.sh hands
#                           it over so, through makensis)
set -euo pipefail

# The password leaves the environment before anything else runs: every program started from
# here (osslsigncode, the shell's tools) would get a copy, and a crash report or a /proc reader
# would see it. It stays in an unexported variable of this shell and reaches osslsigncode
# through a pipe, never a file and never a command line (which every user may list).
have_password=0
password=
if [ -n "${KLX_SIGN_PASSWORD_FD:-}" ]; then
  case $KLX_SIGN_PASSWORD_FD in
    *[!0-9]*) echo "sign: KLX_SIGN_PASSWORD_FD is \"$KLX_SIGN_PASSWORD_FD\", not a descriptor number" >&2; exit 1 ;;
  esac
  password_fd=$KLX_SIGN_PASSWORD_FD
  IFS= read -r -d '' password <&"$password_fd" || true
  exec {password_fd}<&-
  have_password=1
  unset KLX_SIGN_PASSWORD_FD
elif [ -n "${KLX_SIGN_PASSWORD+set}" ]; then
  password=$KLX_SIGN_PASSWORD
  have_password=1
fi
unset KLX_SIGN_PASSWORD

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

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# printf is the shell's own: the password is written into the pipe by a copy of this shell, and
# osslsigncode reads it from /dev/fd/N.
status=0
if [ $have_password = 1 ]; then
  osslsigncode sign "${args[@]}" -readpass <(printf '%s' "$password") -in "$file" \
    -out "$tmp/signed" >"$tmp/log" 2>&1 || status=$?
else
  osslsigncode sign "${args[@]}" -in "$file" -out "$tmp/signed" >"$tmp/log" 2>&1 || status=$?
fi
password=
if [ $status != 0 ]; then
  cat "$tmp/log" >&2
  echo "sign: osslsigncode could not sign $file" >&2
  exit 1
fi
# The signed copy replaces the file as a whole: makensis and the packaging script read it next.
cat "$tmp/signed" >"$file"
echo "signed $(basename "$file")"
