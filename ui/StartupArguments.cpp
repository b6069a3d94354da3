/*
 * Splits the command line into the port to offer first, a help request, and the arguments left for
 * the window's key:value options; a parse failure or a help request makes main print the usage.
 */
#include "ui/StartupArguments.h"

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
    "Options are case-insensitive in their key; the first argument with a key counts.\n";

std::optional<StartupArguments> ParseStartupArguments(const std::vector<std::string>& argv) {
    static const std::string kPort = "--port";
    static const std::string kPortEquals = "--port=";
    StartupArguments result;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        // Argument 0 is always kept, even if it reads like --port, since the option reader skips
        // it.
        if (i == 0) {
            result.args.push_back(argument);
        } else if (argument == kPort) {
            // A final --port without a value gives nullopt; each later --port overwrites the port
            // an earlier one set.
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

} // namespace klx
