/*
 * Maps request kinds to and from their command-line names, and fills the board identity and
 * restart version from a built-in image preset.
 */
#include "sim/SimConfig.h"

#include "firmware/BuiltInImages.h"

namespace klx::sim {

namespace {
// Indexed by the RequestKind value, so this order must match the enum.
constexpr const char* kRequestNames[kRequestCount] = {
    "identity",     "platform", "classread", "start",      "record",
    "format-start", "erase",    "poll",      "format-end",
};
}

const char* RequestName(RequestKind r) {
    const int i = static_cast<int>(r);
    return i >= 0 && i < kRequestCount ? kRequestNames[i] : "";
}

// Exact, case-sensitive match; r is left untouched when no name matches.
bool ParseRequestName(const std::string& name, RequestKind& r) {
    for (int i = 0; i < kRequestCount; ++i) {
        if (name == kRequestNames[i]) {
            r = static_cast<RequestKind>(i);
            return true;
        }
    }
    return false;
}

bool ApplyPreset(int32_t preset, SimConfig& cfg) {
    struct Board {
        uint16_t platform, print, blClass, blVersion;
    };
    // The boards the six built-in images are made for.
    static constexpr Board kBoards[6] = {
        {1, 2, kClassBl2, 0},  {4, 6, kClassBl2, 0},   {4, 10, kClassBl2, 0},
        {4, 10, kClassBl2, 1}, {12, 22, kClassBl3, 0}, {12, 18, kClassBl3, 0},
    };
    if (preset < 1 || preset > 6)
        return false;
    // Presets 1 to 6 index both kBoards and BuiltInImages at preset - 1, so both tables must keep
    // the same order.
    const Board& b = kBoards[preset - 1];
    cfg.platform = b.platform;
    cfg.print = b.print;
    cfg.blClass = b.blClass;
    cfg.blVersion = b.blVersion;
    cfg.updateClass = 26118;
    cfg.appClass = 26118;
    const BuiltInImage& image = BuiltInImages()[static_cast<size_t>(preset - 1)];
    // The high byte comes from versionHigh and the low byte from versionLow: 1 and 8 give 0x0108.
    cfg.versionAfterRestart = static_cast<uint16_t>(image.versionHigh << 8 | image.versionLow);
    return true;
}

} // namespace klx::sim
