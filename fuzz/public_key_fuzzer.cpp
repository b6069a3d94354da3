// Any text as a trusted key file, alone and in a key folder: the parser takes only the one
// spelling of a key (its base64 line is what it read, written back), and reading the keys
// either gives that key or raises SignatureError.

#include "FuzzBase64.h"

#include "firmware/Signature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("klx-fuzz-keys-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return made;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<klx::PublicKey> key = klx::ParsePublicKey(text);
    if (key) {
        std::vector<uint8_t> bytes = {'E', 'd'};
        bytes.insert(bytes.end(), key->keyId.begin(), key->keyId.end());
        bytes.insert(bytes.end(), key->key.begin(), key->key.end());
        if (text.find(klx::fuzz::Base64(bytes)) == std::string_view::npos ||
            klx::KeyIdText(key->keyId).size() != 16)
            __builtin_trap();
    }

    const std::filesystem::path file = Folder() / "key.pub";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    try {
        const std::vector<klx::PublicKey> keys =
            klx::ReadTrustedKeys({{Folder().string()}, {file.string()}});
        if (!key || keys.size() != 2 || keys[0].keyId != key->keyId || keys[1].key != key->key)
            __builtin_trap();
    } catch (const klx::SignatureError&) {
        if (key)
            __builtin_trap();
    }
    return 0;
}
