#include "sim/SimConfig.h"

namespace klx::sim {

namespace {
constexpr const char* RequestNames[RequestCount] = {
    "identity",     "platform", "classread", "start",      "record",
    "format-start", "erase",    "poll",      "format-end",
};
}

const char* RequestName(ERequest r) {
    const int i = static_cast<int>(r);
    return i >= 0 && i < RequestCount ? RequestNames[i] : "";
}

bool ParseRequestName(const std::string& name, ERequest& r) {
    for (int i = 0; i < RequestCount; ++i) {
        if (name == RequestNames[i]) {
            r = static_cast<ERequest>(i);
            return true;
        }
    }
    return false;
}

bool ApplyPreset(int32_t preset, TSimConfig& cfg) {
    struct Board {
        uint16_t platform, print, blClass, blVersion;
    };
    // The boards the six built-in images are made for.
    static constexpr Board Boards[6] = {
        {1, 2, 0xC801, 0},  {4, 6, 0xC801, 0},   {4, 10, 0xC801, 0},
        {4, 10, 0xC801, 1}, {12, 22, 0xC802, 0}, {12, 18, 0xC802, 0},
    };
    if (preset < 1 || preset > 6)
        return false;
    const Board& b = Boards[preset - 1];
    cfg.Platform = b.platform;
    cfg.Print = b.print;
    cfg.BlClass = b.blClass;
    cfg.BlVersion = b.blVersion;
    cfg.UpdateClass = 26118;
    cfg.AppClass = 26118;
    return true;
}

} // namespace klx::sim
