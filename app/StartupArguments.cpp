/*
 * Reads the command line before the application object exists. ParseStartupArguments splits argv
 * into the port, the help flag, the station's options and the arguments left for the window. It
 * refuses missing or empty values, station options without --station, and slot lists that
 * SlotCountRefusal or SlotConflict turn down. FindArgumentSlip walks the same argv separately: it
 * steps over the values of value-taking long options and of Qt's options, and reports the first
 * argument that is one slip from a known dash option or window option. Both work from the fixed
 * name tables below.
 */
#include "app/StartupArguments.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace klx {

const char* const kStartupUsage =
    "Usage: klx56-update [--port PORT] [mf:+|mf:-] [f:+] [cc:-] [cf:-] [cp:-]\n"
    "       klx56-update --station [NAME] [--slot NAME=PORT]... [--log FILE] [--file FILE]\n"
    "                    [--require-signed] [--operator NAME] [--format] [--yes]\n"
    "       klx56-update --version\n"
    "\n"
    "  --port PORT  offer PORT first in the port list and select it\n"
    "  --station [NAME]  open the production station: every logger plugged in is updated\n"
    "                    (NAME: the bench's name, written to the run log)\n"
    "  --slot NAME=PORT  label a socket of the bench (several); the station then watches\n"
    "                    these ports only\n"
    "  --log FILE        the station's run log (default: runs.log in the program's data\n"
    "                    folder)\n"
    "  --file FILE       update with this firmware file (internal mode)\n"
    "  --require-signed  take the file only with a valid signature of a trusted key\n"
    "  --operator NAME   the operator's name, written to the run log\n"
    "  --format          format the measurement memory after each update\n"
    "  --yes             start updating at once, without the confirmation\n"
    "  mf:+         format the logger's measurement memory after the update (mf:- off)\n"
    "  f:+          internal mode only: firmware file functions\n"
    "  cc:- cf:- cp:-  internal mode only: skip the class, firmware or platform check\n"
    "\n"
    "Options are case-insensitive in their key; the first argument with a key counts.\n"
    "Other arguments are ignored, but one that looks like a mistyped option (\"mf+\", \"-p\")\n"
    "is refused with exit status 2.\n";

namespace {

// Window option keys; a key is complete only with one of kOptionValues after it.
constexpr std::array<std::string_view, 5> kOptionKeys = {"mf:", "f:", "cc:", "cf:", "cp:"};
constexpr std::array<std::string_view, 2> kOptionValues = {"+", "-"};
// Every name here is a word DashSlip may suggest, tried in this order, so the first one that fits
// wins.
constexpr std::array<std::string_view, 11> kLongNames = {
    "port", "help",     "version",        "station", "slot", "log",
    "file", "operator", "require-signed", "format",  "yes"};
// The long options that take a value, also written "--NAME=VALUE".
constexpr std::array<std::string_view, 6> kValueNames = {"port", "station", "slot",
                                                         "log",  "file",    "operator"};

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

// Lowers ASCII A-Z only; every other byte is kept, so case is ignored for plain letters alone.
std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// One character left out, added or changed, or two neighbours swapped; or none.
bool WithinOneSlip(std::string_view a, std::string_view b) {
    // The shorter string goes in a, so only "b has one extra character" needs handling below.
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    // i ends at the first position where the two differ.
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    // a is all of b's start: equal, or b has one character added at the end.
    if (i == a.size())
        return true;
    // One character added inside: skip it in b, e.g. "mf+" against "mf:+" gives i=2 and "+" ==
    // "+".
    if (a.size() < b.size())
        return a.substr(i) == b.substr(i + 1);
    // Same length, one character changed, e.g. "mf;+" against "mf:+".
    if (a.substr(i + 1) == b.substr(i + 1))
        return true;
    // Two neighbours swapped, e.g. "fm:+" against "mf:+": i=0, 'f'=='f', 'm'=='m', and ":+"
    // matches.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.substr(i + 2) == b.substr(i + 2);
}

// The station's options besides --station itself: a flag, a text or a slot.
struct StationOption {
    const char* name;
    // Set for the options that only switch a bool on; an option with neither pointer set is
    // --slot.
    bool StationArguments::*flag;
    std::string StationArguments::*text;
};

// Options that take a value have flag null; a flag option with "=" after it is not found here and
// goes to args.
constexpr std::array<StationOption, 7> kStationOptions = {{
    {"--slot", nullptr, nullptr},
    {"--log", nullptr, &StationArguments::log},
    {"--file", nullptr, &StationArguments::file},
    {"--operator", nullptr, &StationArguments::operatorName},
    {"--require-signed", &StationArguments::requireSigned, nullptr},
    {"--format", &StationArguments::format, nullptr},
    {"--yes", &StationArguments::yes, nullptr},
}};

// The option an argument is: its exact name, or for one with a value "NAME=VALUE".
const StationOption* FindStationOption(const std::string& argument) {
    for (const StationOption& option : kStationOptions) {
        const std::string_view name = option.name;
        if (argument == name)
            return &option;
        // Only value-taking options match as "NAME=VALUE"; the '=' test keeps "--logfile" from
        // matching "--log".
        if (option.flag == nullptr && argument.size() > name.size() &&
            argument.compare(0, name.size(), name) == 0 && argument[name.size()] == '=')
            return &option;
    }
    return nullptr;
}

// A window option with its value ("mf:+"), which no station is named.
bool IsWindowOption(const std::string& argument) {
    // Any value after the key counts, so "MF:x" is a window option too and is never taken as a
    // station name.
    const std::string folded = Folded(argument);
    for (const std::string_view key : kOptionKeys)
        if (folded.rfind(key, 0) == 0)
            return true;
    return false;
}

std::string_view DashName(std::string_view argument) {
    // Drops every leading dash; the min keeps an all-dash argument (find gives npos) from going
    // out of range.
    argument.remove_prefix(std::min(argument.find_first_not_of('-'), argument.size()));
    return argument.substr(0, argument.find('='));
}

bool IsQtOptionWithValue(const std::string& argument) {
    // An option written "-style=fusion" carries its own value, so no following word is skipped for
    // it.
    if (argument.empty() || argument[0] != '-' || argument.find('=') != std::string::npos)
        return false;
    const std::string_view name = DashName(argument);
    return std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), name) !=
           kQtOptionsWithValue.end();
}

// Written exactly as the command line takes it.
bool IsKnownDashArgument(const std::string& argument) {
    // "-h" is the only short form; case counts here, so "--PORT" is not known and DashSlip then
    // suggests "--port".
    if (argument == "-h")
        return true;
    if (argument.rfind("--", 0) != 0)
        return false;
    const std::string_view word = std::string_view(argument).substr(2);
    for (const std::string_view known : kLongNames)
        if (word == known)
            return true;
    for (const std::string_view known : kValueNames)
        if (word.size() > known.size() && word.substr(0, known.size()) == known &&
            word[known.size()] == '=')
            return true;
    return false;
}

// E.g. "-p" gives name "p", a prefix of "port", so "--port"; "--hlep" is a swap away from "help".
std::optional<std::string> DashSlip(const std::string& argument) {
    if (IsKnownDashArgument(argument))
        return std::nullopt;
    const std::string name = Folded(DashName(argument));
    // "-", "--" or "-=x" leave no name and are never a slip.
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
    // A key followed by anything other than + or - suggests the key with "+", e.g. "mf:x" gives
    // "mf:+".
    for (const std::string_view key : kOptionKeys) {
        if (folded.rfind(key, 0) != 0)
            continue;
        const std::string_view value = std::string_view(folded).substr(key.size());
        if (std::find(kOptionValues.begin(), kOptionValues.end(), value) != kOptionValues.end())
            return std::nullopt;
        return std::string(key) + "+";
    }
    // Without a key's prefix: the bare key ("cf" gives "cf:+") or one slip from a full option
    // ("f-" gives "f:-").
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

// The reason for a refusal is dropped.
std::optional<StartupArguments> ParseStartupArguments(const std::vector<std::string>& argv) {
    std::string why;
    return ParseStartupArguments(argv, why);
}

std::optional<StartupArguments> ParseStartupArguments(const std::vector<std::string>& argv,
                                                      std::string& why) {
    static const std::string kPort = "--port";
    static const std::string kPortEquals = "--port=";
    StartupArguments result;
    StationArguments& station = result.station;
    // Only the first station option is remembered, to be named in the refusal when --station never
    // comes.
    const char* stationOption = nullptr; // the first station option seen, for the refusal
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        // Argument 0 is always kept first in args.
        if (i == 0) {
            result.args.push_back(argument);
            continue;
        }
        // The next word is taken as the port whatever it looks like; a later --port replaces an
        // earlier one.
        if (argument == kPort) {
            if (i + 1 >= argv.size()) {
                why = "--port needs a value";
                return std::nullopt;
            }
            result.port = argv[++i];
            continue;
        }
        // "--port=" gives an empty port and is not refused.
        if (argument.rfind(kPortEquals, 0) == 0) {
            result.port = argument.substr(kPortEquals.size());
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            continue;
        }
        // E.g. "--station Bench1" names the bench, while "--station mf:+" only opens the station
        // and leaves mf:+ for the window.
        if (argument == "--station") {
            station.open = true;
            // "--station NAME" names the bench; "--station" before another option or a window
            // option only opens the station.
            if (i + 1 < argv.size() && !argv[i + 1].empty() && argv[i + 1][0] != '-' &&
                !IsWindowOption(argv[i + 1])) {
                station.name = argv[++i];
            }
            continue;
        }
        if (argument.rfind("--station=", 0) == 0) {
            station.open = true;
            station.name = argument.substr(std::string_view("--station=").size());
            if (station.name.empty()) {
                why = "--station needs a value; an empty one is not taken";
                return std::nullopt;
            }
            continue;
        }
        // Unknown arguments, mistyped ones included, go to the window unchanged; FindArgumentSlip
        // is the separate check for them.
        const StationOption* option = FindStationOption(argument);
        if (!option) {
            result.args.push_back(argument);
            continue;
        }
        if (!stationOption)
            stationOption = option->name;
        if (option->flag != nullptr) {
            station.*(option->flag) = true;
            continue;
        }
        std::string value;
        const std::string name = option->name;
        // A longer argument can only be the "NAME=VALUE" form, so the value begins after the '=';
        // otherwise the next word is taken even if it starts with '-'.
        if (argument.size() > name.size()) {
            value = argument.substr(name.size() + 1);
        } else if (i + 1 < argv.size()) {
            value = argv[++i];
        } else {
            why = name + " needs a value";
            return std::nullopt;
        }
        // An empty value is refused in both written forms.
        if (value.empty()) {
            why = name + " needs a value; an empty one is not taken";
            return std::nullopt;
        }
        if (option->text != nullptr) {
            station.*(option->text) = value;
            continue;
        }
        // A refused slot ends parsing with nullopt; why is passed on for its reason.
        const auto slot = ParseSlotOption(value, why);
        if (!slot)
            return std::nullopt;
        station.slotList.push_back(*slot);
    }
    // Checked after the loop, so --station may come after the station options.
    if (stationOption && !station.open) {
        why = std::string(stationOption) + " belongs to the station; give --station";
        return std::nullopt;
    }
    // Slot count and conflicts are judged only once every --slot has been read.
    if (const auto tooMany = SlotCountRefusal(station.slotList.size())) {
        why = *tooMany;
        return std::nullopt;
    }
    if (const auto conflict = SlotConflict(station.slotList)) {
        why = *conflict;
        return std::nullopt;
    }
    return result;
}

std::optional<ArgumentSlip> FindArgumentSlip(const std::vector<std::string>& argv) {
    for (std::size_t i = 1; i < argv.size(); ++i) {
        // A value-taking long option written apart ("--log FILE") skips its next word, so a file
        // named "mf" is not judged; --station skips only under the parser's own rule.
        const std::string& argument = argv[i];
        // A value may be anything: a port name, a file, a person's name.
        if (std::find(kValueNames.begin(), kValueNames.end(),
                      std::string_view(argument).substr(std::min<size_t>(2, argument.size()))) !=
                kValueNames.end() &&
            argument.rfind("--", 0) == 0) {
            // "--station" takes a name only when one follows (see ParseStartupArguments).
            if (argument != "--station" || (i + 1 < argv.size() && !argv[i + 1].empty() &&
                                            argv[i + 1][0] != '-' && !IsWindowOption(argv[i + 1])))
                ++i;
            continue;
        }
        // E.g. "-style fusion": "fusion" is Qt's value and is not looked at.
        if (IsQtOptionWithValue(argument)) {
            ++i;
            continue;
        }
        // Dash arguments are compared with the long names and others with the window options; the
        // first slip found is reported.
        const auto meant =
            !argument.empty() && argument[0] == '-' ? DashSlip(argument) : OptionSlip(argument);
        if (meant)
            return ArgumentSlip{argument, *meant};
    }
    return std::nullopt;
}

} // namespace klx
