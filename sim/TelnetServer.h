#pragma once
// The access server's half of Telnet with the COM-PORT option (RFC 854, 855, 856, 858, 2217),
// without any I/O: bytes from the client go in, data for the logger, COM-PORT commands and the
// answers to the client's option negotiation come out in the order they were sent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace klx::sim {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kGa = 249;
inline constexpr uint8_t kDm = 242;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kOptionBinary = 0;
inline constexpr uint8_t kOptionSga = 3;
inline constexpr uint8_t kOptionComPort = 44;

// COM-PORT commands as the client sends them; the server answers with the code plus 100.
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

// A subnegotiation longer than this is malformed; it is dropped rather than kept growing.
inline constexpr size_t kMaxSubnegotiation = 64;
} // namespace telnet

struct TelnetItem {
    enum class Kind {
        Data,    // bytes for the logger, IAC IAC undoubled
        ComPort, // a COM-PORT command: `command` and its value, undoubled
        Answer,  // Telnet bytes to send back: the answer to the client's negotiation
    };
    Kind kind = Kind::Data;
    uint8_t command = 0;
    std::vector<uint8_t> bytes;
};

class TelnetServer {
public:
    // Reads what the client sent; a sequence split anywhere is continued by the next call.
    std::vector<TelnetItem> Feed(const uint8_t* data, size_t count);

    // The client has offered the COM-PORT option and the server agreed.
    bool ComPortAgreed() const { return comPort_; }

    // 0xFF doubled, as data must travel.
    static std::vector<uint8_t> Escape(const uint8_t* data, size_t count);
    // IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
    static std::vector<uint8_t> Subnegotiation(uint8_t command, const std::vector<uint8_t>& value);

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void Negotiate(uint8_t verb, uint8_t option, std::vector<TelnetItem>& out);
    void EndSubnegotiation(std::vector<TelnetItem>& out);
    static void AddData(uint8_t byte, std::vector<TelnetItem>& out);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sub_; // option, then its bytes
    bool subOverflow_ = false;
    // What this side has agreed to: the client's WILL answered with DO (its side), the client's
    // DO answered with WILL (ours); kept so that a repeated request is not answered again.
    bool hisBinary_ = false, hisSga_ = false, myBinary_ = false, mySga_ = false;
    bool comPort_ = false, myComPort_ = false;
};

} // namespace klx::sim
