#pragma once
// The COM-PORT-OPTION subnegotiation (RFC 2217): the commands this client sends to set up and
// purge the device server's serial port, and the server's answers. No socket here.

#include <cstdint>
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

struct ServerReply {
    uint8_t command = 0; // in client numbering: 1 for the server's 101
    std::vector<uint8_t> value;
    bool operator==(const ServerReply&) const = default;
};

// A COM-PORT-OPTION subnegotiation payload from the server (after the option byte); nothing
// when it is not a server's command (empty, or a client's number).
std::optional<ServerReply> ParseServerReply(const std::vector<uint8_t>& payload);

// Acknowledgements still owed by the server, by command.
class PendingAcks {
public:
    void Expect(uint8_t command);
    // One acknowledgement of command; one nobody waits for (a purge's) is dropped.
    void Confirm(uint8_t command);
    bool AllConfirmed() const;
    // Commands still waiting for an acknowledgement, each once, in command order.
    std::vector<uint8_t> Unconfirmed() const;

private:
    std::map<uint8_t, int> owed_;
};

} // namespace klx::comport
