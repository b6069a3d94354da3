#include "firmware/Signature.h"

#include "firmware/FileText.h"
#include "firmware/FirmwareFile.h"

#include <gcrypt.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>

namespace klx {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm, key ID and key of a public key; algorithm, key ID and signature of a signature.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;
constexpr size_t kHashBytes = 64;

// libgcrypt wants its version check before first use, and once, before threads use it; a
// function-local static gives both without state of ours at namespace scope.
void InitialiseCrypto() {
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    if (!ready)
        throw SignatureError("the cryptographic library is older than the one this program was "
                             "built with");
}

int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64 with its padding, spelt as an encoder spells it; nothing for anything else.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const int digit = Base64Digit(text[i]);
        if (digit < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
        }
    }
    // The bits the padding leaves over are zero in the one spelling of the bytes.
    if ((bits & ((1u << count) - 1)) != 0)
        return std::nullopt;
    return bytes;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

template <size_t N>
void CopyInto(std::array<uint8_t, N>& to, const std::vector<uint8_t>& from, size_t offset) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

struct SexpDeleter {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

// Ed25519 over message with the 32-byte key.
bool VerifyEd25519(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 64>& signature,
                   std::span<const uint8_t> message) {
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()))
        return false;
    const Sexp keySexp(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32))
        return false;
    const Sexp signatureSexp(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()))
        return false;
    const Sexp dataSexp(raw);
    return gcry_pk_verify(signatureSexp.get(), dataSexp.get(), keySexp.get()) == 0;
}

std::string HexText(std::span<const uint8_t> bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

struct HashDeleter {
    void operator()(gcry_md_hd_t hd) const { gcry_md_close(hd); }
};
using HashHandle = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, HashDeleter>;

template <typename Lines> std::string Sha256OfLines(const Lines& lines) {
    InitialiseCrypto();
    gcry_md_hd_t raw = nullptr;
    if (gcry_md_open(&raw, GCRY_MD_SHA256, 0))
        throw SignatureError("SHA-256 is not available in the cryptographic library");
    const HashHandle hash(raw);
    for (const auto& line : lines) {
        gcry_md_write(hash.get(), line.data(), line.size());
        gcry_md_putc(hash.get(), '\n');
    }
    return HexText({gcry_md_read(hash.get(), GCRY_MD_SHA256), 32});
}

// A path as UTF-8 text, the form every file name of the program takes.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Only the keys an administrator sees in a listing count: a hidden ".x.pub" is one that a look
// at the folder would miss.
bool IsVisibleKeyFile(const std::filesystem::path& path) {
    const std::string name = PathText(path.filename());
    return name.size() > 4 && name.ends_with(".pub") && !name.starts_with('.');
}

// Where minisign refuses a trusted comment, so do we: a byte below 0x20 but the tab, or DEL,
// could steer a terminal that shows it. The offset of the first one, or nothing.
std::optional<size_t> UnprintableAt(std::string_view comment) {
    for (size_t i = 0; i < comment.size(); ++i) {
        const auto byte = static_cast<unsigned char>(comment[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return i;
    }
    return std::nullopt;
}

std::string ByteText(unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

void AddKeyFile(const std::string& fileName, std::vector<PublicKey>& keys) {
    std::string text;
    try {
        text = ReadFileText(fileName);
    } catch (const FileReadError& e) {
        throw SignatureError("cannot read the trusted key " + Quoted(fileName) + ": " + e.what());
    }
    const std::optional<PublicKey> key = ParsePublicKey(text);
    if (!key)
        throw SignatureError("the trusted key file " + Quoted(fileName) +
                             " is not a minisign public key");
    keys.push_back(*key);
}

} // namespace

std::string KeyIdText(const KeyId& keyId) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (auto b = keyId.rbegin(); b != keyId.rend(); ++b) {
        text += kDigits[*b >> 4];
        text += kDigits[*b & 0x0F];
    }
    return text;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
    // A key file has its untrusted comment first; the key alone on its line is taken too.
    std::vector<std::string_view> lines = Lines(text);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return std::nullopt;
    const auto bytes = DecodeBase64(lines[0]);
    if (!bytes || bytes->size() != kPublicKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::nullopt;
    PublicKey key;
    CopyInto(key.keyId, *bytes, 2);
    CopyInto(key.key, *bytes, 10);
    return key;
}

std::optional<DetachedSignature> ParseSignature(std::string_view text) {
    std::vector<std::string_view> lines = Lines(text);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix))
        return std::nullopt;
    const auto signature = DecodeBase64(lines[1]);
    const auto global = DecodeBase64(lines[3]);
    if (!signature || signature->size() != kSignatureBytes || !global ||
        global->size() != kHashBytes || (*signature)[0] != 'E')
        return std::nullopt;
    DetachedSignature parsed;
    if ((*signature)[1] == 'D')
        parsed.prehashed = true;
    else if ((*signature)[1] == 'd')
        parsed.prehashed = false;
    else
        return std::nullopt;
    CopyInto(parsed.keyId, *signature, 2);
    CopyInto(parsed.signature, *signature, 10);
    parsed.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    CopyInto(parsed.globalSignature, *global, 0);
    return parsed;
}

std::vector<PublicKey> ReadTrustedKeys(const TrustedKeySources& sources) {
    std::vector<PublicKey> keys;
    for (const std::string& folder : sources.folders) {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!fs::exists(fs::u8path(folder), ec) && !ec)
            continue;
        std::vector<std::string> files;
        fs::directory_iterator entries(fs::u8path(folder), ec);
        for (; !ec && entries != fs::directory_iterator(); entries.increment(ec))
            if (IsVisibleKeyFile(entries->path()))
                files.push_back(PathText(entries->path()));
        if (ec)
            throw SignatureError("cannot read the trusted-keys folder " + Quoted(folder) + ": " +
                                 ec.message());
        // The same keys in the same order on every machine, whatever the folder's order.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files)
            AddKeyFile(file, keys);
    }
    for (const std::string& file : sources.files)
        AddKeyFile(file, keys);
    return keys;
}

SignatureInfo VerifySignature(std::string_view content, std::string_view signatureText,
                              const std::string& signatureFile,
                              const std::vector<PublicKey>& keys) {
    const std::optional<DetachedSignature> signature = ParseSignature(signatureText);
    if (!signature)
        throw SignatureError(Quoted(signatureFile) + " is not a minisign signature");
    const std::string keyId = KeyIdText(signature->keyId);
    // The legacy form signs the whole file, which the library cannot take for files of this
    // size; it is refused before it gets there.
    if (!signature->prehashed)
        throw SignatureError(Quoted(signatureFile) + " (key " + keyId +
                             ") is a legacy signature; re-sign with a current minisign");
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const PublicKey& k) { return k.keyId == signature->keyId; });
    if (key == keys.end())
        throw SignatureError(Quoted(signatureFile) + " is signed with the key " + keyId +
                             ", which is not a trusted key");

    InitialiseCrypto();
    std::array<uint8_t, kHashBytes> hash{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, hash.data(), content.data(), content.size());
    if (!VerifyEd25519(key->key, signature->signature, hash))
        throw SignatureError("the signature " + Quoted(signatureFile) + " (key " + keyId +
                             ") does not match the file");
    std::vector<uint8_t> signedPart(signature->signature.begin(), signature->signature.end());
    signedPart.insert(signedPart.end(), signature->trustedComment.begin(),
                      signature->trustedComment.end());
    if (!VerifyEd25519(key->key, signature->globalSignature, signedPart))
        throw SignatureError("the trusted comment of " + Quoted(signatureFile) + " (key " + keyId +
                             ") was changed after signing");
    // Checked once the comment is known to be the signer's, so that the reason is about what
    // was signed rather than about a damaged file.
    if (const std::optional<size_t> at = UnprintableAt(signature->trustedComment))
        throw SignatureError("the trusted comment of " + Quoted(signatureFile) + " (key " + keyId +
                             ") holds a control character (byte " +
                             ByteText(static_cast<unsigned char>(signature->trustedComment[*at])) +
                             " at position " + std::to_string(*at + 1) +
                             "); a trusted comment must be printable text");
    return {SignatureState::Signed, keyId, signature->trustedComment};
}

std::string ImageSha256(const std::vector<std::string>& lines) {
    return Sha256OfLines(lines);
}

std::string ImageSha256(std::span<const std::string_view> lines) {
    return Sha256OfLines(lines);
}

} // namespace klx
