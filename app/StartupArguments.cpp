#include "app/StartupArguments.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace klx {

const char* const kStartupUsage =
    "Usage: klx56-update [--port PORT] [mf:+|mf:-] [f:+] [cc:-] [cf:-] [cp:-]\n"
    "       klx56-update --version\n"
    "\n"
    "  --port PORT  offer PORT first in the port list and select it\n"
    "  mf:+         format the logger's measurement memory after the update (mf:- off)\n"
    "  f:+          internal mode only: firmware file functions\n"
    "  cc:- cf:- cp:-  internal mode only: skip the class, firmware or platform check\n"
    "\n"
    "Options are case-insensitive in their key; the first argument with a key counts.\n"
    "Other arguments are ignored, but one that looks like a mistyped option (\"mf+\", \"-p\")\n"
    "is refused with exit status 2.\n";

namespace {

constexpr std::array<std::string_view, 5> kOptionKeys = {"mf:", "f:", "cc:", "cf:", "cp:"};
constexpr std::array<std::string_view, 2> kOptionValues = {"+", "-"};
constexpr std::array<std::string_view, 3> kLongNames = {"port", "help", "version"};

// Qt takes these out of the command line together with the word after them.
constexpr std::array<std::string_view, 26> kQtOptionsWithValue = {"platform",
                                                                  "platformpluginpath",
                                                                  "platformtheme",
                                                                  "plugin",
                                                                  "qwindowgeometry",
                                                                  "geometry",
                                                                  "qwindowicon",
                                                                  "icon",
                                                                  "qwindowtitle",
                                                                  "title",
                                                                  "display",
                                                                  "style",
                                                                  "stylesheet",
                                                                  "session",
                                                                  "name",
                                                                  "visual",
                                                                  "ncols",
                                                                  "fn",
                                                                  "font",
                                                                  "bg",
                                                                  "background",
                                                                  "fg",
                                                                  "foreground",
                                                                  "btn",
                                                                  "button",
                                                                  "inputstyle"};

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// One character left out, added or changed, or two neighbours swapped; or none.
bool WithinOneSlip(std::string_view a, std::string_view b) {
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    if (i == a.size())
        return true;
    if (a.size() < b.size())
        return a.substr(i) == b.substr(i + 1);
    if (a.substr(i + 1) == b.substr(i + 1))
        return true;
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.substr(i + 2) == b.substr(i + 2);
}

std::string_view DashName(std::string_view argument) {
    argument.remove_prefix(std::min(argument.find_first_not_of('-'), argument.size()));
    return argument.substr(0, argument.find('='));
}

bool IsQtOptionWithValue(const std::string& argument) {
    if (argument.empty() || argument[0] != '-' || argument.find('=') != std::string::npos)
        return false;
    const std::string_view name = DashName(argument);
    return std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), name) !=
           kQtOptionsWithValue.end();
}

std::optional<std::string> DashSlip(const std::string& argument) {
    if (argument == "--port" || argument.rfind("--port=", 0) == 0 || argument == "--help" ||
        argument == "-h" || argument == "--version")
        return std::nullopt;
    const std::string name = Folded(DashName(argument));
    if (name.empty())
        return std::nullopt;
    for (const std::string_view known : kLongNames) {
        if (known.substr(0, name.size()) == name || WithinOneSlip(name, known))
            return "--" + std::string(known);
    }
    return std::nullopt;
}

std::optional<std::string> OptionSlip(const std::string& argument) {
    const std::string folded = Folded(argument);
    for (const std::string_view key : kOptionKeys) {
        if (folded.rfind(key, 0) != 0)
            continue;
        const std::string_view value = std::string_view(folded).substr(key.size());
        if (std::find(kOptionValues.begin(), kOptionValues.end(), value) != kOptionValues.end())
            return std::nullopt;
        return std::string(key) + "+";
    }
    for (const std::string_view key : kOptionKeys) {
        if (folded == key.substr(0, key.size() - 1))
            return std::string(key) + "+";
        for (const std::string_view value : kOptionValues) {
            const std::string word = std::string(key) + std::string(value);
            if (WithinOneSlip(folded, word))
                return word;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<StartupArguments> ParseStartupArguments(const std::vector<std::string>& argv) {
    static const std::string kPort = "--port";
    static const std::string kPortEquals = "--port=";
    StartupArguments result;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        if (i == 0) {
            result.args.push_back(argument);
        } else if (argument == kPort) {
            if (i + 1 >= argv.size())
                return std::nullopt;
            result.port = argv[++i];
        } else if (argument.rfind(kPortEquals, 0) == 0) {
            result.port = argument.substr(kPortEquals.size());
        } else if (argument == "--help" || argument == "-h") {
            result.help = true;
        } else {
            result.args.push_back(argument);
        }
    }
    return result;
}

std::optional<ArgumentSlip> FindArgumentSlip(const std::vector<std::string>& argv) {
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        // A port name may be anything.
        if (argument == "--port") {
            ++i;
            continue;
        }
        if (IsQtOptionWithValue(argument)) {
            ++i;
            continue;
        }
        const auto meant =
            !argument.empty() && argument[0] == '-' ? DashSlip(argument) : OptionSlip(argument);
        if (meant)
            return ArgumentSlip{argument, *meant};
    }
    return std::nullopt;
}

} // namespace klx
