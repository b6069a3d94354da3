#include "app/Options.h"

#include <cstddef>

namespace klx {

namespace {

// Only the letters A to Z fold; other bytes (code-page letters included) must match exactly.
char FoldAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithKey(const std::string& argument, const std::string& key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (FoldAsciiLetter(argument[i]) != FoldAsciiLetter(key[i]))
            return false;
    }
    return true;
}

constexpr std::size_t kMaxValueLength = 1000;

} // namespace

std::string GetParamValue(const std::vector<std::string>& args, const std::string& key,
                          const std::string& defaultValue) {
    // Argument 0 is the program path and never an option.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        // The key alone carries no value; a later argument may still hold one.
        if (argument.size() <= key.size())
            continue;
        if (!StartsWithKey(argument, key))
            continue;
        // The first argument with the key wins, even when its value means nothing.
        return argument.substr(key.size(), kMaxValueLength);
    }
    return defaultValue;
}

StartupOptions ParseStartupOptions(bool internal, const std::vector<std::string>& args) {
    StartupOptions options;
    UpdateSettings& update = options.update;
    if (internal) {
        if (GetParamValue(args, "cc:", "") == "-")
            update.checkClass = false;
        if (GetParamValue(args, "cf:", "") == "-")
            update.checkFirmware = false;
        if (GetParamValue(args, "cp:", "") == "-")
            update.checkPlatform = false;
    }

    const std::string format = GetParamValue(args, "mf:", "");
    if (format == "+")
        update.format = true;
    if (format == "-")
        update.format = false;

    if (internal) {
        options.userLevel = UserLevel::Internal;
        if (GetParamValue(args, "f:", "-") == "+")
            options.userLevel = UserLevel::InternalFiles;
    }
    return options;
}

} // namespace klx
