#pragma once
// The COM-PORT-OPTION subnegotiation (RFC 2217): the commands this client sends to set up and
// purge the device server's serial port, and the server's answers. No socket here.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace klx::comport {

// Client command numbers; the server answers a command with its number plus kServerOffset.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kStopSizeOne = 1;
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlRtsOff = 12;
// The server's receive buffer: what came from the logger. Its transmit buffer is never purged:
// it may still hold what we sent last, the bootloader's entry frame among it.
inline constexpr uint8_t kPurgeReceiveBuffer = 1;

// IAC SB COM-PORT-OPTION command value IAC SE, 0xFF in the value doubled.
void AppendCommand(uint8_t command, const std::vector<uint8_t>& value, std::vector<uint8_t>& out);

// The commands that set the port up as the logger needs it: baud 8N1, DTR on, RTS off. Each is
// one acknowledgement the server owes (two for SET-CONTROL).
std::vector<uint8_t> SetUpCommands(uint32_t baud);
// The commands of SetUpCommands, in order, one entry per acknowledgement owed.
std::vector<uint8_t> SetUpCommandNumbers();
// The value of each of those commands, in the same order.
std::vector<std::vector<uint8_t>> SetUpCommandValues(uint32_t baud);

struct ServerReply {
    uint8_t command = 0; // in client numbering: 1 for the server's 101
    std::vector<uint8_t> value;
    bool operator==(const ServerReply&) const = default;
};

// A COM-PORT-OPTION subnegotiation payload from the server (after the option byte); nothing
// when it is not a server's command (empty, or a client's number).
std::optional<ServerReply> ParseServerReply(const std::vector<uint8_t>& payload);

inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsOn = 11;

// A setting the server acknowledged with another value than the one asked for.
struct SettingDifference {
    uint8_t command = 0;
    uint32_t asked = 0;
    uint32_t got = 0;
    bool operator==(const SettingDifference&) const = default;
};

// A port remark's value carries either a command number alone (not confirmed) or a difference.
// A baud rate takes 22 bits and the rate asked for is left out (it is the logger's one rate);
// a one-byte setting carries both values.
inline constexpr int32_t kDifferenceFlag = 1 << 30;
inline constexpr uint32_t kMaxRemarkedBaud = (1u << 22) - 1;
int32_t RemarkValue(const SettingDifference& difference);
// The difference a remark value carries; nothing for a bare command number. asked of a baud
// rate is 0: the caller knows what it asks for.
std::optional<SettingDifference> DifferenceOfRemark(int32_t value);

// Acknowledgements still owed by the server, by command, with the value each was asked with.
class PendingAcks {
public:
    void Expect(uint8_t command, std::vector<uint8_t> value = {});
    // One acknowledgement of command with the value the server set, matched with the oldest
    // request of that command still owed; one nobody waits for (a purge's) is dropped. A value
    // of the wrong size confirms nothing. The difference, when the value is another than asked.
    std::optional<SettingDifference> Confirm(uint8_t command,
                                             const std::vector<uint8_t>& value = {});
    bool AllConfirmed() const;
    // Commands still waiting for an acknowledgement, each once, in command order.
    std::vector<uint8_t> Unconfirmed() const;

private:
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> owed_;
};

} // namespace klx::comport
