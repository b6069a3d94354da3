#pragma once
// Detached signatures of firmware files: FILE.minisig beside FILE, in the minisign format
// (Ed25519, a key ID, an untrusted comment, a trusted comment and a global signature over the
// signature and the trusted comment), checked against the public keys the machine trusts. The
// whole-file check proves a file is well formed; the signature proves whose it is.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace klx {

// Anything that keeps a signature from being trusted, or a key from being read; the message
// names the file and, where there is one, the key ID.
class SignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
    KeyId keyId{};
    std::array<uint8_t, 32> key{};
};

// The signature file of a firmware file: its name with ".minisig" behind it.
inline constexpr std::string_view kSignatureSuffix = ".minisig";
// A signature file is four short lines; one larger than this is refused unread.
inline constexpr size_t kMaxSignatureFileSize = 64u * 1024u;

// The key ID as minisign shows it: the eight bytes read as a little-endian number, in 16
// upper-case hex digits ("19E93254D049D2AB").
std::string KeyIdText(const KeyId& keyId);

// The key of a minisign public key file (an untrusted comment line, then the key in base64);
// nothing when the text is no such key.
std::optional<PublicKey> ParsePublicKey(std::string_view text);

struct DetachedSignature {
    // "ED": the signature is over the file's BLAKE2b-512 hash; "Ed" (legacy) over the file.
    bool prehashed = true;
    KeyId keyId{};
    std::array<uint8_t, 64> signature{};
    std::string trustedComment;
    std::array<uint8_t, 64> globalSignature{};
};

// The parts of a signature file; nothing when the text is no signature in this format.
std::optional<DetachedSignature> ParseSignature(std::string_view text);

enum class SignatureState { Unsigned, Signed };

// What the front ends show of a loaded file's signature.
struct SignatureInfo {
    SignatureState state = SignatureState::Unsigned;
    std::string keyId; // KeyIdText of the signer's key
    std::string trustedComment;
    bool operator==(const SignatureInfo&) const = default;
};

// Where the trusted keys are: every visible "*.pub" file of each folder (a folder that does not
// exist holds none; a hidden ".x.pub" is not taken), and single key files.
struct TrustedKeySources {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

// What a firmware file must bring to be loaded.
struct SignaturePolicy {
    TrustedKeySources keys;
    bool requireSigned = false;
};

// The keys of sources; raises SignatureError naming a folder that cannot be read or a file that
// cannot be read or is no key.
std::vector<PublicKey> ReadTrustedKeys(const TrustedKeySources& sources);

// Verifies signatureText (the text of signatureFile) over content against keys. Raises
// SignatureError naming signatureFile when the text is no signature, its form is the legacy
// one, its key ID is not among keys, the signature or the trusted comment does not verify, or
// the trusted comment holds a control character (below 0x20 but the tab, or 0x7F; UTF-8 text
// above them is taken).
SignatureInfo VerifySignature(std::string_view content, std::string_view signatureText,
                              const std::string& signatureFile, const std::vector<PublicKey>& keys);

// The machine's folder of trusted keys, which no environment variable of a user moves:
// /etc/klx56/trusted-keys on Linux (KLX_MACHINE_KEY_DIR when built), KLX56\trusted-keys in the
// machine's ProgramData folder as the system knows it (not the variable) on Windows.
std::string MachineTrustedKeyFolder();

// The SHA-256 of an image as sent, in 64 lower-case hex digits: each record line followed by
// one LF, the header lines not included (docs/firmware-file.md), the same as sha256sum gives
// for that text.
std::string ImageSha256(const std::vector<std::string>& lines);
std::string ImageSha256(std::span<const std::string_view> lines);

} // namespace klx
