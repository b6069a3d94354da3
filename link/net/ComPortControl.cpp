#include "link/net/ComPortControl.h"

#include "link/net/TelnetCodec.h"

namespace klx::comport {

void AppendCommand(uint8_t command, const std::vector<uint8_t>& value, std::vector<uint8_t>& out) {
    std::vector<uint8_t> payload;
    payload.reserve(value.size() + 1);
    payload.push_back(command);
    for (uint8_t byte : value)
        payload.push_back(byte);
    telnet::AppendSubnegotiation(telnet::kComPortOption, payload, out);
}

std::vector<uint8_t> SetUpCommands(uint32_t baud) {
    std::vector<uint8_t> out;
    AppendCommand(kSetBaudRate,
                  {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                   static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)},
                  out);
    AppendCommand(kSetDataSize, {8}, out);
    AppendCommand(kSetParity, {kParityNone}, out);
    AppendCommand(kSetStopSize, {kStopSizeOne}, out);
    AppendCommand(kSetControl, {kControlDtrOn}, out);
    AppendCommand(kSetControl, {kControlRtsOff}, out);
    return out;
}

std::vector<uint8_t> SetUpCommandNumbers() {
    return {kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize, kSetControl, kSetControl};
}

std::optional<ServerReply> ParseServerReply(const std::vector<uint8_t>& payload) {
    if (payload.empty() || payload[0] < kServerOffset)
        return std::nullopt;
    return ServerReply{static_cast<uint8_t>(payload[0] - kServerOffset),
                       std::vector<uint8_t>(payload.begin() + 1, payload.end())};
}

void PendingAcks::Expect(uint8_t command) {
    ++owed_[command];
}

void PendingAcks::Confirm(uint8_t command) {
    const auto it = owed_.find(command);
    if (it != owed_.end() && --it->second == 0)
        owed_.erase(it);
}

bool PendingAcks::AllConfirmed() const {
    return owed_.empty();
}

std::vector<uint8_t> PendingAcks::Unconfirmed() const {
    std::vector<uint8_t> commands;
    for (const auto& [command, count] : owed_)
        commands.push_back(command);
    return commands;
}

} // namespace klx::comport
