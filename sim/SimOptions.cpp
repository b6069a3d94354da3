/*
 * Turns command-line arguments into one SimConfig per simulated logger and builds the help text
 * from the same option table. Each table entry holds a name, an argument, help and an apply
 * function that writes into a SimConfig. ParseSimOptions settles global settings (count, listen,
 * bind, help, version) at once and collects the other options tagged with their --logger scope,
 * checks combinations that need the whole command line, then replays the collected options per
 * logger: presets before other options, and global scope before the logger's own, so later values
 * win.
 */
#include "sim/SimOptions.h"

#include "protocol/BootloaderGenerations.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

namespace klx::sim {

// Accepts decimal or 0x or 0X hexadecimal with no sign or leading space, only when every character
// is a digit and lo <= v <= hi; value is written only on success. Examples: 0x1F in 0..255 gives
// 31, while 0x alone, 12a and 300 for 0..255 fail.
bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty())
        return false;
    // Reset so that an out-of-range ERANGE from strtoll is seen here and not a leftover from
    // earlier calls.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || end == digits.c_str() || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

namespace {

// apply writes the parsed value into the config and returns false to reject it; switches ignore
// the string.
struct Option {
    const char* name;
    const char* arg; // nullptr for a switch
    const char* help;
    std::function<bool(SimConfig&, const std::string&)> apply;
};

// Any 16-bit word, decimal or hexadecimal.
bool Word(const std::string& text, uint16_t& out) {
    int64_t v;
    if (!ParseNumber(text, 0, 0xFFFF, v))
        return false;
    out = static_cast<uint16_t>(v);
    return true;
}

// Bounds are checked on the 64-bit value before narrowing; every caller's range fits in 32 bits.
bool Int(const std::string& text, int64_t lo, int64_t hi, int32_t& out) {
    int64_t v;
    if (!ParseNumber(text, lo, hi, v))
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// A version word, or "X.YY" as a firmware image writes its version (major and minor, decimal).
bool VersionWord(const std::string& text, uint16_t& out) {
    // Example: 1.08 gives major 1 and minor 8, the word 0x0108; without a dot, as in 0x0108, the
    // text is read as a plain word. Each part must lie in 0-255, so 1.256 fails.
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return Word(text, out);
    int64_t major, minor;
    if (!ParseNumber(text.substr(0, dot), 0, 255, major) ||
        !ParseNumber(text.substr(dot + 1), 0, 255, minor))
        return false;
    out = static_cast<uint16_t>(major << 8 | minor);
    return true;
}

// "A:B" into two numbers.
bool Pair(const std::string& text, int64_t hiA, int64_t hiB, int64_t& a, int64_t& b) {
    // Both parts start at 0; text without a colon fails.
    const auto colon = text.find(':');
    return colon != std::string::npos && ParseNumber(text.substr(0, colon), 0, hiA, a) &&
           ParseNumber(text.substr(colon + 1), 0, hiB, b);
}

// Sets how many tries of one request one fault kind hits: with --no-reply, identity:5 sets the
// NoReply count for identity to 5. A later option for the same fault and request overwrites the
// earlier count.
bool FaultOption(SimConfig& cfg, FaultKind fault, const std::string& text) {
    const auto colon = text.find(':');
    RequestKind req;
    int64_t k;
    if (colon == std::string::npos || !ParseRequestName(text.substr(0, colon), req) ||
        !ParseNumber(text.substr(colon + 1), 0, 1000000, k))
        return false;
    cfg.Fault(fault, req) = static_cast<int32_t>(k);
    return true;
}

// Built once on first call and kept for the program's life; Find and the help text both read it,
// so help follows this order. --count, --listen, --bind and --logger are handled in
// ParseSimOptions and never reach their apply; --help and --version set flags there and are still
// stored, with an apply that changes nothing.
const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        {"--preset", "N",
         "board of built-in image N (1-6): platform, print, bootloader generation and "
         "version; 1: platform 1 print 2 BL2 v0, 2: 4/6 BL2 v0, 3: 4/10 BL2 v0, 4: 4/10 BL2 "
         "v1, 5: 12/22 BL3 v0, 6: 12/18 BL3 v0 (default 1)",
         [](SimConfig& c, const std::string& v) {
             int64_t n;
             // The range check allows 1-6; ApplyPreset's own result can still refuse the preset.
             return ParseNumber(v, 1, 6, n) && ApplyPreset(static_cast<int32_t>(n), c);
         }},
        {"--app-class", "C", "class word of the application firmware (default 26118)",
         [](SimConfig& c, const std::string& v) { return Word(v, c.appClass); }},
        {"--app-version", "V", "version word of the application, major high (default 0x0100)",
         [](SimConfig& c, const std::string& v) { return Word(v, c.appVersion); }},
        {"--bl-class", "C", "bootloader class: 0xC800, 0xC801, 0xC802 or BL, BL2, BL3",
         [](SimConfig& c, const std::string& v) {
             // A generation name is tried first; otherwise the number must be one
             // IsBootloaderClass accepts, so any other word is rejected.
             if (const BootloaderGeneration* generation = FindBootloaderGeneration(v)) {
                 c.blClass = generation->classWord;
                 return true;
             }
             int64_t n;
             if (!ParseNumber(v, 0, 0xFFFF, n) || !IsBootloaderClass(static_cast<uint16_t>(n)))
                 return false;
             c.blClass = static_cast<uint16_t>(n);
             return true;
         }},
        {"--bl-version", "V", "version word of the bootloader (default from the preset)",
         [](SimConfig& c, const std::string& v) { return Word(v, c.blVersion); }},
        {"--platform", "P", "platform code of the board",
         [](SimConfig& c, const std::string& v) { return Word(v, c.platform); }},
        {"--print", "P", "print code of the board",
         [](SimConfig& c, const std::string& v) { return Word(v, c.print); }},
        {"--info", "W", "info word of the platform query (default 0)",
         [](SimConfig& c, const std::string& v) { return Word(v, c.info); }},
        {"--update-class", "C",
         "class word kept in flash at the start of the platform's first region, read by the "
         "class read (default 26118)",
         [](SimConfig& c, const std::string& v) { return Word(v, c.updateClass); }},
        {"--class-after-restart", "C",
         "class the firmware reports after programming and restart (default 26118)",
         [](SimConfig& c, const std::string& v) { return Word(v, c.classAfterRestart); }},
        {"--version-after-restart", "V",
         "version the firmware reports after programming and restart: a version word or X.YY "
         "(default: that of the preset's built-in image, 1.08 for preset 1)",
         [](SimConfig& c, const std::string& v) { return VersionWord(v, c.versionAfterRestart); }},
        {"--start-in-bootloader", nullptr, "start in the bootloader instead of the application",
         [](SimConfig& c, const std::string&) { return c.startInBootloader = true; }},
        {"--boot-delay-ms", "MS",
         "bootloader start-up after the entry frame; nothing is answered meanwhile (default 0)",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 600000, c.bootDelayMs); }},
        {"--restart-delay-ms", "MS",
         "restart after the end-of-programming record; nothing is answered meanwhile "
         "(default 500, below the updater's 2000 ms pause)",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 600000, c.restartDelayMs); }},
        {"--format-polls", "N",
         "status polls after an erase until the block reports done (default 1)",
         [](SimConfig& c, const std::string& v) { return Int(v, 1, 1000000, c.formatPolls); }},
        {"--no-reply", "REQ:K", "fault: no reply to the first K tries of request REQ",
         [](SimConfig& c, const std::string& v) { return FaultOption(c, FaultKind::NoReply, v); }},
        {"--bad-crc", "REQ:K",
         "fault: wrong frame CRC or record checksum in the reply to the first K tries of REQ",
         [](SimConfig& c, const std::string& v) { return FaultOption(c, FaultKind::BadCrc, v); }},
        {"--short-reply", "REQ:K",
         "fault: the reply to the first K tries of REQ lacks its last character",
         [](SimConfig& c, const std::string& v) {
             return FaultOption(c, FaultKind::ShortReply, v);
         }},
        {"--late-reply", "REQ:K",
         "fault: the reply to the first K tries of REQ is complete only 30 ms after the "
         "updater's read time-out (200 ms + 1 ms per character)",
         [](SimConfig& c, const std::string& v) {
             return FaultOption(c, FaultKind::LateReply, v);
         }},
        {"--wrong-echo", "K",
         "fault: the echo of data record K (0-based, in the programming session) differs in one "
         "data byte, with a valid checksum, the first time only",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 1000000, c.wrongEcho); }},
        {"--wrong-echo-always", "K", "fault: as --wrong-echo, every time record K is sent",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 1000000, c.wrongEchoAlways); }},
        {"--stay-in-app", nullptr, "fault: the bootloader entry frame is ignored",
         [](SimConfig& c, const std::string&) { return c.stayInApp = true; }},
        {"--block-never-done", "N", "fault: memory block N never reports done (repeatable)",
         [](SimConfig& c, const std::string& v) {
             int64_t n;
             // Each use adds to the set, so several blocks can be made never done.
             if (!ParseNumber(v, 0, 1023, n))
                 return false;
             c.blocksNeverDone.insert(static_cast<uint16_t>(n));
             return true;
         }},
        {"--block-done-at-poll", "N:P", "memory block N reports done at status poll P (repeatable)",
         [](SimConfig& c, const std::string& v) {
             int64_t n, p;
             // Pair lets the poll be 0, so that is refused here: done comes at the first poll at
             // the earliest. A repeat for the same block replaces the poll.
             if (!Pair(v, 1023, 1000000, n, p) || p < 1)
                 return false;
             c.blockDoneAtPoll[static_cast<uint16_t>(n)] = static_cast<int32_t>(p);
             return true;
         }},
        {"--hangup-after-records", "K",
         "fault: after K data records have been programmed and echoed, the next data record "
         "closes the pseudo-terminal instead of being answered, and the simulator exits",
         [](SimConfig& c, const std::string& v) {
             return Int(v, 0, 1000000, c.hangupAfterRecords);
         }},
        {"--stray-bytes", nullptr,
         "fault: a few garbage bytes while the updater pauses (after each wake frame, after a "
         "status poll reporting not done, during the restart and after the closing frame), "
         "which its purge before the next exchange discards",
         [](SimConfig& c, const std::string&) { return c.strayBytes = true; }},
        {"--baud", "RATE",
         "pace both directions at the line speed of RATE baud, 10 bits per character "
         "(default: unpaced)",
         [](SimConfig& c, const std::string& v) { return Int(v, 1, 10000000, c.baud); }},
        {"--usb-latency-ms", "MS",
         "model a USB serial adapter with this latency timer (1-255): the tail of every reply "
         "that does not fill a 62-byte USB packet is held that long after its last byte "
         "(default 0: no adapter)",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 255, c.usbLatencyMs); }},
        {"--usb-low-latency", nullptr,
         "the updater has asked the adapter's driver for low latency, which a pseudo-terminal "
         "cannot pass on: the timer of --usb-latency-ms runs 1 ms",
         [](SimConfig& c, const std::string&) { return c.usbLowLatency = true; }},
        {"--link", "PATH", "make PATH a symbolic link to the pseudo-terminal while serving",
         [](SimConfig& c, const std::string& v) {
             c.linkPath = v;
             // An empty path is refused here, as for --records-out and --transcript-out.
             return !v.empty();
         }},
        {"--records-out", "FILE",
         "on exit, write the data records of the last programming session, one 139-character "
         "line each as received, in order (a retry of the same record is kept once)",
         [](SimConfig& c, const std::string& v) {
             c.recordsOut = v;
             return !v.empty();
         }},
        {"--transcript-out", "FILE",
         "on exit, write a timestamped transcript of every frame (hex) and record line (text) in "
         "both directions, with what the logger made of it",
         [](SimConfig& c, const std::string& v) {
             c.transcriptOut = v;
             return !v.empty();
         }},
        {"--exit-after-update", nullptr,
         "exit once an update has completed (programming ended, the logger restarted and "
         "answered its identity) and the line has then been idle for --idle-exit-ms; a format "
         "that follows keeps the line busy until its closing frame and the updater's pause",
         [](SimConfig& c, const std::string&) { return c.exitAfterUpdate = true; }},
        {"--idle-exit-ms", "MS", "idle time for --exit-after-update (default 1000)",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 600000, c.idleExitMs); }},
        {"--listen", "KIND:PORT",
         "serve the logger over TCP instead of a pseudo-terminal, KIND tcp (raw bytes) or "
         "rfc2217 (Telnet with the COM-PORT option); PORT 0 lets the system pick one. Prints "
         "the port name for the updater instead of the terminal's path, socket://ADDR:PORT or "
         "rfc2217://ADDR:PORT (IPv6: [ADDR]). One client at a time; the next one finds the "
         "logger as the last one left it. With --count N: N listeners on PORT, PORT+1, ... "
         "(PORT 0: each picked by the system)",
         [](SimConfig&, const std::string&) { return true; }},
        {"--bind", "ADDR",
         "with --listen, the numeric address to listen on (default 127.0.0.1; ::1 for IPv6 "
         "loopback; localhost means 127.0.0.1)",
         [](SimConfig&, const std::string&) { return true; }},
        {"--rtt-ms", "MS",
         "network fault (--listen): delay each direction by half of MS, the round trip",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 60000, c.net.rttMs); }},
        {"--hold-ms", "MS",
         "network fault (--listen): hold each reply MS before it leaves, as a device server's "
         "packing delay does",
         [](SimConfig& c, const std::string& v) { return Int(v, 0, 60000, c.net.holdMs); }},
        {"--split-replies", nullptr,
         "network fault (--listen): send every reply in 2 or 3 writes (alternately), 2 ms apart",
         [](SimConfig& c, const std::string&) { return c.net.splitReplies = true; }},
        {"--drop-after-records", "N",
         "network fault (--listen): close the client's connection when data record N+1 arrives "
         "(it goes unanswered), once; the logger keeps its state for the next client",
         [](SimConfig& c, const std::string& v) {
             return Int(v, 0, 1000000, c.net.dropAfterRecords);
         }},
        {"--no-ack", "WHAT",
         "network fault (--listen rfc2217): never acknowledge the COM-PORT command WHAT, "
         "set-control or purge (it still takes effect; repeatable)",
         [](SimConfig& c, const std::string& v) {
             // Only these two words are known; each sets its own flag, so giving the option twice
             // can silence both.
             if (v == "set-control")
                 return c.net.noAckSetControl = true;
             if (v == "purge")
                 return c.net.noAckPurge = true;
             return false;
         }},
        {"--notify-every-ms", "MS",
         "with --listen rfc2217: send NOTIFY-MODEMSTATE every MS besides after each SET-CONTROL "
         "(default 0: only then)",
         [](SimConfig& c, const std::string& v) { return Int(v, 1, 600000, c.net.notifyEveryMs); }},
        {"--silent", nullptr,
         "network fault (--listen): accept the connection, read what comes and never answer, "
         "not even the Telnet negotiation",
         [](SimConfig& c, const std::string&) { return c.net.silent = true; }},
        {"--close-at-once", nullptr,
         "network fault (--listen): accept each connection and close it at once",
         [](SimConfig& c, const std::string&) { return c.net.closeAtOnce = true; }},
        {"--telnet-garbage", nullptr,
         "network fault (--listen rfc2217): malformed Telnet: on connecting, stray commands "
         "(NOP, GA, an SE without SB, DM), a subnegotiation of an unknown option and one cut off "
         "by the next IAC SB; before every reply, one stray command",
         [](SimConfig& c, const std::string&) { return c.net.telnetGarbage = true; }},
        {"--count", "N",
         "serve N independent loggers, each on its own pseudo-terminal (or listener), whose "
         "paths (or port names) are printed one per line in logger order (default 1, at most "
         "64)",
         [](SimConfig&, const std::string&) { return true; }},
        {"--logger", "K",
         "the options after it, up to the next --logger, apply to logger K (1 to N) only, for "
         "example --count 4 --logger 3 --wrong-echo-always 5; options before the first --logger "
         "apply to every logger, and a logger's own values win",
         [](SimConfig&, const std::string&) { return true; }},
        {"--help", nullptr, "this text", [](SimConfig&, const std::string&) { return true; }},
        {"--version", nullptr, "print the version and exit",
         [](SimConfig&, const std::string&) { return true; }},
    };
    return options;
}

// The words of text in lines of at most width characters, each after indent.
std::string Wrapped(const std::string& text, const std::string& indent, size_t width) {
    // Greedy fill: a word joins the current line while indent, line, a space and the word fit in
    // width; a word too long for any line still gets one of its own. Example: width 96 and indent
    // 6, a line of 85 characters takes a 4-letter word (6+85+1+4 = 96) but not a 5-letter one.
    std::string out, line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(pos, end - pos);
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Past the last word pos exceeds the text size, which ends the loop.
        pos = end + 1;
    }
    if (!line.empty())
        out += indent + line + "\n";
    return out;
}

// Exact match on the full option name; nullptr for an unknown one.
const Option* Find(const std::string& name) {
    for (const Option& o : Options())
        if (name == o.name)
            return &o;
    return nullptr;
}

} // namespace

std::string SimHelpText() {
    std::string text =
        "Usage: klx56-sim [options]\n"
        "Simulated KLX56 logger on a pseudo-terminal. Prints the terminal's path as the first "
        "line\non standard output (with --count N the N paths, one per line) and serves until "
        "SIGINT or\nSIGTERM (or --exit-after-update). With --listen it serves over TCP "
        "instead and prints the\nport name to give the updater (socket://127.0.0.1:PORT or "
        "rfc2217://127.0.0.1:PORT).\nNumbers are decimal or 0x hexadecimal. REQ is one of "
        "identity, platform, classread, start,\nrecord, format-start, erase, poll, format-end; "
        "\"K tries\" counts every try of that request\nsince the start, so --no-reply "
        "identity:5 fails one whole identity "
        "exchange.\nLike a logger, it answers nothing it cannot read: frames with a wrong CRC, "
        "guarded frames\nwith a wrong guard pair, record lines that are not exactly valid "
        "(length, upper-case\ndigits, checksum) and requests the current mode does not know "
        "are ignored.\n\nOptions:\n";
    // Each option shows its name and argument on one line, then its help wrapped at 96 columns
    // under a six-space indent.
    for (const Option& o : Options()) {
        std::string head = std::string("  ") + o.name;
        if (o.arg)
            head += std::string(" ") + o.arg;
        text += head + "\n" + Wrapped(o.help, "      ", 96);
    }
    return text;
}

// Works in three phases: read every argument, settling global ones at once and collecting the rest
// with their --logger scope; check combinations that need the whole command line; then build one
// config per logger. Any error returns at once with a message naming the argument, before ok is
// set.
SimOptions ParseSimOptions(int argc, const char* const* argv) {
    SimOptions result;
    struct Given {
        const Option* option;
        std::string value;
        int32_t logger; // 0: every logger
    };
    std::vector<Given> given;
    int32_t count = 1;
    // 0 until the first --logger; after that every option belongs to the logger named last, with
    // no way back to all loggers.
    int32_t scope = 0;
    // Network settings are shared by all loggers; only the port differs per logger.
    NetConfig net;
    bool bindGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        const auto eq = name.find('=');
        // Only arguments starting with -- are split at the first '=': --baud=9600 gives name
        // --baud and value 9600. Any other argument is looked up whole.
        const bool inlineValue = name.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const Option* o = Find(name);
        if (!o) {
            result.error = "unknown option " + name;
            return result;
        }
        // Without '=' the next argument is the value, whatever it looks like: --link --count takes
        // --count as the path.
        if (o->arg && !inlineValue) {
            if (i + 1 >= argc) {
                result.error = name + " needs a value";
                return result;
            }
            value = argv[++i];
        }
        int64_t n = 0;
        // Help and version only set flags; parsing goes on, so a later bad argument still produces
        // an error.
        if (name == "--help") {
            result.help = true;
        } else if (name == "--version") {
            result.version = true;
        } else if (name == "--count") {
            // --count must come before every --logger so that every scope can be checked against
            // it, and lies in 1 to kMaxLoggers.
            if (scope != 0 || !ParseNumber(value, 1, kMaxLoggers, n)) {
                result.error = "bad value for --count: " + value +
                               (scope != 0 ? " (it goes before every --logger)" : "");
                return result;
            }
            count = static_cast<int32_t>(n);
            // Global settings are kept out of given, so no logger replays them.
            continue;
        } else if (name == "--listen" || name == "--bind") {
            if (scope != 0) {
                result.error = name + " goes before every --logger";
                return result;
            }
            if (name == "--bind") {
                // --bind is only stored here; its need for --listen is checked once all arguments
                // are read.
                net.bindAddress = value;
                bindGiven = true;
                continue;
            }
            // tcp:0 gives a plain TCP listener on a system-picked port and rfc2217:2217 a Telnet
            // one; tcp without a colon, udp:5 or tcp:70000 fail.
            const auto colon = value.find(':');
            const std::string kind = value.substr(0, colon);
            if (colon == std::string::npos || (kind != "tcp" && kind != "rfc2217") ||
                !ParseNumber(value.substr(colon + 1), 0, 65535, n)) {
                result.error = "bad value for --listen: " + value + " (tcp:PORT or rfc2217:PORT)";
                return result;
            }
            net.kind = kind == "tcp" ? ServeKind::Tcp : ServeKind::Rfc2217;
            net.port = static_cast<int32_t>(n);
            continue;
        } else if (name == "--logger") {
            // K must lie in 1 to kMaxLoggers; whether it fits --count is checked later.
            if (!ParseNumber(value, 1, kMaxLoggers, n)) {
                result.error = "bad value for --logger: " + value;
                return result;
            }
            scope = static_cast<int32_t>(n);
            continue;
        }
        // Options keep their command-line order, which decides which of two values for the same
        // setting wins.
        given.push_back({o, value, scope});
    }
    // These checks run after every argument is read, so --listen may follow the options that need
    // it.
    const bool listening = net.kind != ServeKind::Pty;
    if (bindGiven && !listening) {
        result.error = "--bind needs --listen";
        return result;
    }
    // Example: --listen tcp:65534 --count 3 would need ports 65534 to 65536 and fails; with port 0
    // the system picks each port, so no limit applies.
    if (listening && net.port != 0 && net.port + count - 1 > 65535) {
        result.error = "--listen: " + std::to_string(count) + " ports from " +
                       std::to_string(net.port) + " go beyond 65535";
        return result;
    }
    for (const Given& g : given) {
        // The faults of a network need one, some of them its Telnet.
        const std::string option = g.option->name;
        static const char* const kNetworkOnly[] = {"--rtt-ms",        "--hold-ms",
                                                   "--split-replies", "--drop-after-records",
                                                   "--silent",        "--close-at-once"};
        static const char* const kTelnetOnly[] = {"--no-ack", "--notify-every-ms",
                                                  "--telnet-garbage"};
        const auto named = [&](const auto& list) {
            return std::find(std::begin(list), std::end(list), option) != std::end(list);
        };
        // Network-only options are refused without --listen, whatever logger they name.
        if (!listening && (named(kNetworkOnly) || named(kTelnetOnly))) {
            result.error = option + " needs --listen";
            return result;
        }
        // Telnet-only options need the rfc2217 kind: with tcp they fail here, and with no listener
        // at all they already failed above.
        if (net.kind != ServeKind::Rfc2217 && named(kTelnetOnly)) {
            result.error = option + " needs --listen rfc2217:PORT";
            return result;
        }
        // --link stays refused with --listen even when given for one logger.
        if (listening && option == "--link") {
            result.error = "--link names a pseudo-terminal; with --listen there is none";
            return result;
        }
    }
    for (const Given& g : given) {
        // count is final by now, since --count may not follow any --logger.
        if (g.logger > count) {
            result.error =
                "--logger " + std::to_string(g.logger) + " but --count is " + std::to_string(count);
            return result;
        }
        // One file or link for several loggers would be written over by each of them.
        const std::string name = g.option->name;
        if (count > 1 && g.logger == 0 &&
            (name == "--records-out" || name == "--transcript-out" || name == "--link")) {
            result.error = name + " names one file; with --count give it per logger, after "
                                  "--logger K";
            return result;
        }
    }
    // Each logger starts from preset 1 and the shared network settings; with a base port each gets
    // its own, base + logger - 1, so base 5000 puts logger 3 on 5002. Port 0 stays 0 for each.
    for (int32_t logger = 1; logger <= count; ++logger) {
        SimConfig config;
        ApplyPreset(1, config);
        config.net = net;
        if (net.port != 0)
            config.net.port = net.port + logger - 1;
        // The preset first, so that single values given beside it win; then a logger's own.
        for (const bool presets : {true, false}) {
            // Four passes run in order: global presets, this logger's presets, other global
            // options, then this logger's others, each pass in command-line order. So --platform 7
            // --preset 5 gives platform 7 though the preset comes later, and a global --platform
            // still overrides a preset given for one logger only.
            for (const int32_t scopeOfPass : {0, logger}) {
                for (const Given& g : given) {
                    if (g.logger != scopeOfPass ||
                        (std::string(g.option->name) == "--preset") != presets)
                        continue;
                    // Values are checked only here, once per logger, so a bad value given for
                    // logger 3 alone is reported on logger 3's pass.
                    if (!g.option->apply(config, g.value)) {
                        result.error =
                            std::string("bad value for ") + g.option->name + ": " + g.value;
                        return result;
                    }
                }
            }
        }
        result.loggers.push_back(std::move(config));
    }
    // config mirrors logger 1; count is at least 1, so the list is never empty.
    result.config = result.loggers.front();
    // ok is set only on this path.
    result.ok = true;
    return result;
}

} // namespace klx::sim
