// Any text as a settings file: the reader gives a value or none for the keys the programs ask
// for, and writing the one key the window writes gives a file that reads back that value while
// every other value of the file stays what it was.

#include "app/FirmwareTrust.h"
#include "app/posix/IniUserSettings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kOtherKeys[] = {"requireSigned", "intern", "Group/x", "Group/Sub/x",
                                           "x"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte says how many of the last bytes are the value to write; the rest is the file.
    if (size == 0)
        return 0;
    const size_t valueSize = std::min<size_t>(data[0] % 24, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1 - valueSize);
    const std::string value(reinterpret_cast<const char*>(data) + size - valueSize, valueSize);

    std::optional<std::string> before[std::size(kOtherKeys)];
    for (size_t k = 0; k < std::size(kOtherKeys); ++k)
        before[k] = klx::IniValue(text, kOtherKeys[k]);
    if (before[0])
        (void)klx::RequireSignedValueIsSet(*before[0]);

    const std::optional<std::string> written = klx::IniWithValue(text, "recentPorts", value);
    if (!written)
        return 0;
    if (klx::IniValue(*written, "recentPorts") != value)
        __builtin_trap();
    for (size_t k = 0; k < std::size(kOtherKeys); ++k)
        if (klx::IniValue(*written, kOtherKeys[k]) != before[k])
            __builtin_trap();
    return 0;
}
