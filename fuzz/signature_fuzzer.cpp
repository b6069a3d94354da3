// Any text as the signature file of a small firmware file, checked against one trusted key: the
// parser takes only the one spelling of a signature (its base64 lines are what it read, written
// back), and the check either raises SignatureError or says "signed" by that key with the
// comment it read, never a comment with a control character in it.

#include "FuzzBase64.h"

#include "firmware/Signature.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The key that signed the seeds in fuzz/corpus/signature/ over kContent.
constexpr std::string_view kKey = "untrusted comment: minisign public key CC1709FAD483DEB1\n"
                                  "RWSx3oPU+gkXzOAK0GN2P0PNLCNKRUPuaN8EThcw2qFPkhfSaL78DSIF\n";
constexpr std::string_view kContent = "klx fuzz content\n";

bool HasControl(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<klx::PublicKey> keys = {*klx::ParsePublicKey(kKey)};

    if (const std::optional<klx::DetachedSignature> parsed = klx::ParseSignature(text)) {
        std::vector<uint8_t> line = {'E', static_cast<uint8_t>(parsed->prehashed ? 'D' : 'd')};
        line.insert(line.end(), parsed->keyId.begin(), parsed->keyId.end());
        line.insert(line.end(), parsed->signature.begin(), parsed->signature.end());
        const std::vector<uint8_t> global(parsed->globalSignature.begin(),
                                          parsed->globalSignature.end());
        if (text.find(klx::fuzz::Base64(line)) == std::string_view::npos ||
            text.find(klx::fuzz::Base64(global)) == std::string_view::npos ||
            text.find("trusted comment: " + parsed->trustedComment) == std::string_view::npos)
            __builtin_trap();
    }

    try {
        const klx::SignatureInfo info = klx::VerifySignature(kContent, text, "f.minisig", keys);
        if (info.state != klx::SignatureState::Signed ||
            info.keyId != klx::KeyIdText(keys.front().keyId) || HasControl(info.trustedComment))
            __builtin_trap();
    } catch (const klx::SignatureError&) {
    }
    return 0;
}
