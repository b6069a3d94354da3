/*
 * Builds and reads the COM-PORT-OPTION subnegotiations of a network serial port. SetUpCommands
 * turns a baud rate into six commands: baud, data size, parity, stop size, DTR on and RTS off.
 * PendingAcks queues what was asked for each command and matches server replies in order, giving a
 * SettingDifference when the server set another value. RemarkValue packs such a difference into
 * one int32, and DifferenceOfRemark unpacks it.
 */
#include "link/net/ComPortControl.h"

#include "link/net/TelnetCodec.h"

#include <algorithm>

namespace klx::comport {

void AppendCommand(uint8_t command, const std::vector<uint8_t>& value, std::vector<uint8_t>& out) {
    std::vector<uint8_t> payload;
    payload.reserve(value.size() + 1);
    payload.push_back(command);
    for (uint8_t byte : value)
        payload.push_back(byte);
    telnet::AppendSubnegotiation(telnet::kComPortOption, payload, out);
}

std::vector<std::vector<uint8_t>> SetUpCommandValues(uint32_t baud) {
    // Baud goes out as four big-endian bytes: 115200 (0x0001C200) gives 00 01 C2 00. The list must
    // match SetUpCommandNumbers entry by entry.
    return {{static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
             static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)},
            {8},
            {kParityNone},
            {kStopSizeOne},
            {kControlDtrOn},
            {kControlRtsOff}};
}

std::vector<uint8_t> SetUpCommands(uint32_t baud) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> commands = SetUpCommandNumbers();
    const std::vector<std::vector<uint8_t>> values = SetUpCommandValues(baud);
    // Pairs the two lists by index, so they must stay the same length.
    for (size_t i = 0; i < commands.size(); ++i)
        AppendCommand(commands[i], values[i], out);
    return out;
}

std::vector<uint8_t> SetUpCommandNumbers() {
    return {kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize, kSetControl, kSetControl};
}

// A server reply carries the client's command number plus kServerOffset; subtracting the offset
// gives the client numbering. A first byte below the offset is not a reply.
std::optional<ServerReply> ParseServerReply(const std::vector<uint8_t>& payload) {
    if (payload.empty() || payload[0] < kServerOffset)
        return std::nullopt;
    return ServerReply{static_cast<uint8_t>(payload[0] - kServerOffset),
                       std::vector<uint8_t>(payload.begin() + 1, payload.end())};
}

namespace {

// Fits up to four bytes; for a longer value, only the last four survive the shifts.
uint32_t BigEndian(const std::vector<uint8_t>& value) {
    uint32_t number = 0;
    for (uint8_t byte : value)
        number = number << 8 | byte;
    return number;
}

} // namespace

// For baud, the rate is capped at kMaxRemarkedBaud and placed above the command byte. For other
// commands, the asked value goes in bits 8 to 15 and the value got in bits 16 to 23.
// kDifferenceFlag marks the result as a difference.
int32_t RemarkValue(const SettingDifference& difference) {
    if (difference.command == kSetBaudRate)
        return kDifferenceFlag |
               static_cast<int32_t>(std::min(difference.got, kMaxRemarkedBaud)) << 8 | kSetBaudRate;
    return kDifferenceFlag | static_cast<int32_t>(difference.got & 0xFF) << 16 |
           static_cast<int32_t>(difference.asked & 0xFF) << 8 | difference.command;
}

std::optional<SettingDifference> DifferenceOfRemark(int32_t value) {
    // Negative values and values without the flag are not differences.
    if (value < 0 || (value & kDifferenceFlag) == 0)
        return std::nullopt;
    const auto command = static_cast<uint8_t>(value & 0xFF);
    if (command == kSetBaudRate)
        return SettingDifference{command, 0, static_cast<uint32_t>(value >> 8) & kMaxRemarkedBaud};
    return SettingDifference{command, static_cast<uint32_t>(value >> 8) & 0xFF,
                             static_cast<uint32_t>(value >> 16) & 0xFF};
}

void PendingAcks::Expect(uint8_t command, std::vector<uint8_t> value) {
    // Requests for one command queue in order, and the same command may be owed twice (DTR, then
    // RTS).
    owed_[command].push_back(std::move(value));
}

std::optional<SettingDifference> PendingAcks::Confirm(uint8_t command,
                                                      const std::vector<uint8_t>& value) {
    const auto it = owed_.find(command);
    // A reply for a command with nothing owed is ignored.
    if (it == owed_.end())
        return std::nullopt;
    // A copy, because pop_front below destroys the element.
    const std::vector<uint8_t> asked = it->second.front();
    // A value of another size than the request's is no answer to it (a request without a value
    // takes any).
    if (!asked.empty() && value.size() != asked.size())
        return std::nullopt;
    it->second.pop_front();
    if (it->second.empty())
        owed_.erase(it);
    // With asked 00 01 C2 00 and got 00 00 E1 00, the difference is 115200 asked and 57600 set.
    if (asked.empty() || value == asked)
        return std::nullopt;
    return SettingDifference{command, BigEndian(asked), BigEndian(value)};
}

bool PendingAcks::AllConfirmed() const {
    return owed_.empty();
}

// Each owed command is listed once, however many of its requests are still open.
std::vector<uint8_t> PendingAcks::Unconfirmed() const {
    std::vector<uint8_t> commands;
    for (const auto& [command, values] : owed_)
        commands.push_back(command);
    return commands;
}

} // namespace klx::comport
