#!/usr/bin/env bash
# Makes the signature fixtures of the signature tests with the minisign tool, so that the tests
# check against signatures this program did not make itself. The keys have no password (-W);
# they sign nothing but these fixtures. Run from anywhere; rewrites every file in this folder
# but itself. The signed firmware is the built-in V2.00 image, which the simulated logger of
# preset 6 takes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_image="$here/../../../firmware/images/klx56_v2_00.klx"
cd "$here"
rm -f ./*.klx ./*.minisig ./*.pub ./*.key

# The maker's key (trusted in the tests) and a stranger's key (never trusted).
minisign -G -W -f -p maker.pub -s maker.key
minisign -G -W -f -p stranger.pub -s stranger.key

sign() { # key file trusted-comment
  minisign -S -s "$1.key" -m "$2" -t "$3" -c "signature from the $1 key"
}

# Prehashed, as minisign signs by default.
cp "$source_image" signed.klx
sign maker signed.klx "KLX56 V2.00 release build"

# The same signature beside a file changed in one record byte after signing.
# The record stays well formed (its checksum follows the byte), so only the signature tells.
python3 - signed.klx tampered.klx <<'PY'
import sys
lines = open(sys.argv[1], newline="").read().split("\n")
raw = bytearray(bytes.fromhex(lines[19][1:]))
raw[4] ^= 0x01
raw[-1] = (-sum(raw[:-1])) & 0xFF
lines[19] = ":" + raw.hex().upper()
open(sys.argv[2], "w", newline="").write("\n".join(lines))
PY
cmp -s signed.klx tampered.klx && { echo "tampering changed nothing" >&2; exit 1; }
cp signed.klx.minisig tampered.klx.minisig

# The trusted comment edited after signing.
cp signed.klx comment.klx
sed 's/^trusted comment: .*/trusted comment: KLX56 V9.99 release build/' signed.klx.minisig \
  > comment.klx.minisig

# Signed by the stranger.
cp signed.klx stranger.klx
sign stranger stranger.klx "KLX56 V2.00 from elsewhere"

# Signed by the stranger, the key ID in the signature line changed to the maker's: a trusted
# key ID whose key does not verify the signature.
cp signed.klx wrongkey.klx
maker_id="$(sed -n 2p maker.pub | base64 -d | head -c 10 | tail -c 8 | base64)"
python3 - "$maker_id" stranger.klx.minisig wrongkey.klx.minisig <<'PY'
import base64, sys
maker_id = base64.b64decode(sys.argv[1])
lines = open(sys.argv[2]).read().split("\n")
raw = bytearray(base64.b64decode(lines[1]))
raw[2:10] = maker_id
lines[1] = base64.b64encode(bytes(raw)).decode()
open(sys.argv[3], "w").write("\n".join(lines))
PY

# Trusted comments with bytes that would steer a terminal (an escape sequence, a DEL), which are
# refused although the signatures hold, and one with a tab and UTF-8 text, which is taken.
cp signed.klx escape.klx
sign maker escape.klx "$(printf 'KLX56 V2.00 \033[2J\033[31mcleared')"
cp signed.klx delete.klx
sign maker delete.klx "$(printf 'KLX56 V2.00\177 release build')"
cp signed.klx printable.klx
sign maker printable.klx "$(printf 'KLX56 V2.00\tPr\303\274fstand \342\234\223')"

# The legacy form: the whole file signed, not its hash.
cp signed.klx legacy.klx
minisign -S -l -s maker.key -m legacy.klx -t "KLX56 V2.00 legacy" -c "legacy signature"

# No signature at all.
cp signed.klx unsigned.klx

# A signature file that is none, and a key file that is none.
cp signed.klx garbage.klx
printf 'untrusted comment: hello\nthis is not base64 at all\n' > garbage.klx.minisig
printf 'untrusted comment: not a key\nAAAA\n' > notakey.pub

# Secret keys are not kept: a new run makes new ones.
rm -f maker.key stranger.key
