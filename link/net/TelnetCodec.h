#pragma once
// The Telnet layer of an RFC 2217 port, without a socket: received bytes split into the logger's
// data and Telnet commands, data escaped for sending, and the state of the option negotiation.
// Everything here is driven by bytes in and bytes out, so that it is tested with scripted
// streams.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace klx::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;

// Longest subnegotiation taken; a longer one is junk from a server that never ends it, and the
// bytes after it are data again rather than swallowed for ever.
inline constexpr size_t kMaxSubnegotiation = 256;

struct Event {
    enum class Kind {
        Negotiation,    // verb (WILL, WONT, DO, DONT) and option
        Subnegotiation, // option and payload (unescaped, without IAC SE)
        Command,        // verb: another Telnet command (NOP, GA, ...)
        Garbage,        // an IAC sequence that makes no sense, or an unterminated subnegotiation
    };
    Kind kind = Kind::Command;
    uint8_t verb = 0;
    uint8_t option = 0;
    std::vector<uint8_t> payload;
    bool operator==(const Event&) const = default;
};

// Splits the received stream; keeps its state between calls, so a sequence may be split
// anywhere between two reads.
class Decoder {
public:
    void Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& data,
              std::vector<Event>& events);

private:
    enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
    void AfterIac(uint8_t byte, std::vector<uint8_t>& data, std::vector<Event>& events);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    uint8_t sbOption_ = 0;
    std::vector<uint8_t> sbPayload_;
};

// Appends data with every 0xFF doubled.
void AppendEscaped(const uint8_t* data, size_t count, std::vector<uint8_t>& out);
// IAC verb option.
void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
// IAC SB option payload IAC SE, 0xFF in the payload doubled.
void AppendSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload,
                          std::vector<uint8_t>& out);

// The option negotiation of this client: it offers BINARY, SUPPRESS-GO-AHEAD and
// COM-PORT-OPTION on its side and asks for BINARY and SUPPRESS-GO-AHEAD on the server's; every
// other option is refused. A request is answered once: an agreement already in force, or a
// refusal already sent, gets no second answer, so two ends can never loop.
class Options {
public:
    // Our opening requests.
    void Start(std::vector<uint8_t>& out);
    // Takes the server's verb for option and appends the answer it needs, if any.
    void Receive(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);

    // Every request of ours has been answered.
    bool Settled() const;
    bool LocalEnabled(uint8_t option) const;  // we WILL
    bool RemoteEnabled(uint8_t option) const; // the server WILL
    // The server answered our WILL option with DONT.
    bool LocalRefused(uint8_t option) const;

private:
    enum class Side { No, WantYes, Yes };
    struct Entry {
        uint8_t option;
        Side local = Side::No;
        Side remote = Side::No;
        bool localWanted = false;
        bool remoteWanted = false;
        bool localRefused = false;
    };
    Entry* Find(uint8_t option);
    const Entry* Find(uint8_t option) const;

    std::vector<Entry> entries_{{kBinary, Side::No, Side::No, true, true},
                                {kSuppressGoAhead, Side::No, Side::No, true, true},
                                {kComPortOption, Side::No, Side::No, true, false}};
    // Options of others refused once already, per side.
    std::set<uint8_t> refusedLocal_;
    std::set<uint8_t> refusedRemote_;
};

} // namespace klx::telnet
