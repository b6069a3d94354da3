// Any bytes from a device server through the Telnet layer and the COM-PORT-OPTION layer, and
// through a whole rfc2217:// port over a scripted connection: nothing is read outside a buffer,
// nothing held grows beyond its bound, a stream split anywhere decodes as it does whole, every
// answer the client owes is small, and a remark about a setting carries back what it was made of.
//
// The first input byte picks the size of the pieces the stream arrives in.

#include "link/net/ComPortControl.h"
#include "link/net/Rfc2217Port.h"
#include "link/net/TelnetCodec.h"

#include "link/PortError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The server's side of a connection: the input in pieces, then the end of the stream. What the
// client sends is counted, never kept.
class ScriptedStream : public klx::TcpStream {
public:
    ScriptedStream(const uint8_t* data, size_t size, size_t piece)
        : data_(data), size_(size), piece_(piece) {}

    std::error_code Send(const uint8_t*, uint32_t count, klx::NetClock::time_point,
                         uint32_t& sent) override {
        sent = count;
        sentTotal += count;
        return {};
    }
    std::error_code Receive(uint8_t* data, uint32_t max, int32_t, uint32_t& got) override {
        got = 0;
        if (at_ == size_)
            return klx::PortError::HungUp;
        got = static_cast<uint32_t>(std::min<size_t>({max, piece_, size_ - at_}));
        std::memcpy(data, data_ + at_, got);
        at_ += got;
        return {};
    }
    std::error_code Check() override {
        return at_ == size_ ? klx::PortError::HungUp : std::error_code();
    }

    uint64_t sentTotal = 0;

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t at_ = 0;
};

void CheckDecoder(const uint8_t* data, size_t size, size_t piece) {
    using namespace klx::telnet;
    Decoder whole;
    Bytes wholeData;
    std::vector<Event> wholeEvents;
    whole.Feed(data, size, wholeData, wholeEvents);

    Decoder split;
    Bytes splitData;
    std::vector<Event> splitEvents;
    for (size_t at = 0; at < size; at += piece)
        split.Feed(data + at, std::min(piece, size - at), splitData, splitEvents);
    if (splitData != wholeData || splitEvents != wholeEvents)
        __builtin_trap();
    if (wholeData.size() > size)
        __builtin_trap();
    for (const Event& e : wholeEvents)
        if (e.payload.size() > kMaxSubnegotiation)
            __builtin_trap();

    // The client's side of the negotiation and the acknowledgements, as the port drives them.
    Options options;
    Bytes answers;
    options.Start(answers);
    klx::comport::PendingAcks acks;
    const Bytes commands = klx::comport::SetUpCommandNumbers();
    const auto values = klx::comport::SetUpCommandValues(9600);
    for (size_t i = 0; i < commands.size(); ++i)
        acks.Expect(commands[i], values[i]);
    for (const Event& e : wholeEvents) {
        const size_t before = answers.size();
        if (e.kind == Event::Kind::Negotiation)
            options.Receive(e.verb, e.option, answers);
        if (answers.size() - before > 3)
            __builtin_trap();
        if (e.kind != Event::Kind::Subnegotiation || e.option != kComPortOption)
            continue;
        const auto reply = klx::comport::ParseServerReply(e.payload);
        if (!reply)
            continue;
        const auto difference = acks.Confirm(reply->command, reply->value);
        if (!difference)
            continue;
        const int32_t value = klx::comport::RemarkValue(*difference);
        const auto back = klx::comport::DifferenceOfRemark(value);
        if (!back || back->command != difference->command)
            __builtin_trap();
        if (difference->command == klx::comport::kSetBaudRate
                ? back->got != std::min(difference->got, klx::comport::kMaxRemarkedBaud)
                : (back->got != difference->got || back->asked != difference->asked))
            __builtin_trap();
    }
    // An option is answered at most once per request: never more answers than bytes heard
    // (plus our opening).
    if (answers.size() > 15 + size)
        __builtin_trap();

    // What the client sends goes back through the decoder as it was.
    if (wholeEvents.empty() || wholeEvents.front().payload.size() > kMaxSubnegotiation)
        return;
    const Event& first = wholeEvents.front();
    Bytes encoded;
    AppendSubnegotiation(first.option, first.payload, encoded);
    Decoder again;
    Bytes againData;
    std::vector<Event> againEvents;
    again.Feed(encoded.data(), encoded.size(), againData, againEvents);
    if (!againData.empty() || againEvents.size() != 1 ||
        againEvents[0].kind != Event::Kind::Subnegotiation ||
        againEvents[0].payload != first.payload)
        __builtin_trap();
}

void CheckPort(const uint8_t* data, size_t size, size_t piece) {
    auto stream = std::make_unique<ScriptedStream>(data, size, piece);
    ScriptedStream& server = *stream;
    klx::Rfc2217Port port(std::move(stream), 1);
    if (port.Negotiate(9600, {}))
        return;
    (void)port.Remarks();
    uint8_t buffer[64];
    for (int i = 0; i < 8; ++i) {
        uint32_t read = 0;
        if (port.Purge() || port.Read(buffer, sizeof buffer, read))
            break;
        if (read > sizeof buffer)
            __builtin_trap();
    }
    // The client never sends more than a few bytes per byte it heard.
    if (server.sentTotal > 256 + 3 * size + 8 * 16)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    CheckDecoder(data, size, piece);
    CheckPort(data, size, piece);
    return 0;
}
