// The Telnet layer and the COM-PORT-OPTION commands of RFC 2217 ports, on scripted byte streams.

#include "link/net/ComPortControl.h"
#include "link/net/TelnetCodec.h"

#include <gtest/gtest.h>

namespace klx::test {
namespace {

using namespace telnet;
using Bytes = std::vector<uint8_t>;

// Gathers the data bytes and the events that one decoder produces over every feed.
struct Decoded {
    Bytes data;
    std::vector<Event> events;
};

// Feeds stream in pieces cut at each of cuts, so that a sequence split between two reads is
// decoded as a whole one is.
Decoded Decode(const Bytes& stream, std::vector<size_t> cuts = {}) {
    Decoder decoder;
    Decoded out;
    size_t from = 0;
    // The stream length is added as the last cut so the tail is always fed. The cuts must rise and
    // stay within the stream, or cut - from wraps around. Example: size 5 with cuts {2} feeds
    // bytes [0,2) and then [2,5).
    cuts.push_back(stream.size());
    for (size_t cut : cuts) {
        decoder.Feed(stream.data() + from, cut - from, out.data, out.events);
        from = cut;
    }
    return out;
}

// A negotiation event carries its verb and option with an empty payload.
Event Negotiation(uint8_t verb, uint8_t option) {
    return {Event::Kind::Negotiation, verb, option, {}};
}

// A subnegotiation event always has kSb as its verb.
Event Sub(uint8_t option, Bytes payload) {
    return {Event::Kind::Subnegotiation, kSb, option, std::move(payload)};
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    Bytes data;
    std::vector<Event> events;
};

TEST(TelnetDecoder, KeepsCommandsOutOfTheDataWhereverTheReadsSplitThem) {
    // Each case pins down data and events together. An IAC followed by a non-command byte yields a
    // Garbage event holding that byte, and what follows is data again. A command arriving inside a
    // subnegotiation yields Garbage carrying kSb, the option and the partial payload, and the
    // command itself is still decoded.
    const DecodeCase cases[] = {
        {"plain data", {0x81, 0x00, 0x7F}, {0x81, 0x00, 0x7F}, {}},
        {"doubled 0xFF is one data byte", {0x01, kIac, kIac, 0x02}, {0x01, 0xFF, 0x02}, {}},
        {"negotiation between data bytes",
         {0x01, kIac, kDo, kComPortOption, 0x02},
         {0x01, 0x02},
         {Negotiation(kDo, kComPortOption)}},
        {"notification interleaved with data",
         {0xAA, kIac, kSb, kComPortOption, 106, 0x60, kIac, kSe, 0xBB},
         {0xAA, 0xBB},
         {Sub(kComPortOption, {106, 0x60})}},
        {"0xFF doubled inside a subnegotiation value",
         {kIac, kSb, kComPortOption, 101, 0x00, kIac, kIac, 0x25, 0x80, kIac, kSe},
         {},
         {Sub(kComPortOption, {101, 0x00, 0xFF, 0x25, 0x80})}},
        {"other commands",
         {kIac, 241, 0x05, kIac, 249},
         {0x05},
         {{Event::Kind::Command, 241, 0, {}}, {Event::Kind::Command, 249, 0, {}}}},
        {"IAC before a byte that is no command",
         {kIac, 0x41, 0x42},
         {0x42},
         {{Event::Kind::Garbage, 0x41, 0, {}}}},
        {"a command ends an unfinished subnegotiation",
         {kIac, kSb, kComPortOption, 101, kIac, kWill, kBinary, 0x10},
         {0x10},
         {{Event::Kind::Garbage, kSb, kComPortOption, {101}}, Negotiation(kWill, kBinary)}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded whole = Decode(c.stream);
        EXPECT_EQ(whole.data, c.data);
        EXPECT_EQ(whole.events, c.events);
        // Every interior split point is tried: a 5-byte stream is fed as 1+4, 2+3, 3+2 and 4+1,
        // and each must decode exactly as the whole stream does.
        for (size_t cut = 1; cut < c.stream.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const Decoded split = Decode(c.stream, {cut});
            EXPECT_EQ(split.data, c.data);
            EXPECT_EQ(split.events, c.events);
        }
    }
}

TEST(TelnetDecoder, AnUnterminatedSubnegotiationDoesNotSwallowTheStreamForEver) {
    Bytes stream{kIac, kSb, kComPortOption};
    // One byte more than the subnegotiation limit, with no IAC SE to end it.
    stream.insert(stream.end(), kMaxSubnegotiation + 1, 0x33);
    stream.insert(stream.end(), {0x44, 0x55});
    const Decoded out = Decode(stream);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].kind, Event::Kind::Garbage);
    // The first kMaxSubnegotiation 0x33 bytes go into the discarded Garbage event, the one byte
    // past the limit becomes data, and so do 0x44 and 0x55.
    EXPECT_EQ(out.data, (Bytes{0x33, 0x44, 0x55}));
}

// A server that opens a subnegotiation and never ends it, with plain bytes or with escaped
// 0xFF: the payload held stops at the limit however long the stream, in whatever pieces it comes,
// and what follows is data again.
TEST(TelnetDecoder, AnEndlessSubnegotiationIsCutAtTheLimitWhateverItHolds) {
    // A unit is the raw bytes that stand for one payload byte once unescaped. In the "escaped FF"
    // filler, two stream bytes decode to one 0xFF.
    struct Filler {
        const char* name;
        Bytes unit;   // repeated after IAC SB COM-PORT-OPTION
        uint8_t byte; // the payload byte each unit stands for
    };
    const Filler fillers[] = {{"plain bytes", {0x33}, 0x33}, {"escaped FF", {kIac, kIac}, kIac}};
    for (const Filler& f : fillers) {
        SCOPED_TRACE(f.name);
        Decoder decoder;
        Decoded out;
        const Bytes start{kIac, kSb, kComPortOption};
        // The opening is fed alone, so the held subnegotiation spans many feeds.
        decoder.Feed(start.data(), start.size(), out.data, out.events);
        Bytes piece;
        for (size_t i = 0; i < 1000; ++i)
            piece.insert(piece.end(), f.unit.begin(), f.unit.end());
        size_t units = 0;
        // Feeds 1000-unit pieces until units reaches at least 2^20. That is 1049 pieces, leaving
        // units at 1049000 units fed.
        for (; units < (1u << 20); units += 1000)
            decoder.Feed(piece.data(), piece.size(), out.data, out.events);
        ASSERT_EQ(out.events.size(), 1u);
        EXPECT_EQ(out.events[0].kind, Event::Kind::Garbage);
        // The limit counts decoded payload bytes, not raw stream bytes, so both fillers hold
        // exactly kMaxSubnegotiation bytes.
        EXPECT_EQ(out.events[0].payload, Bytes(kMaxSubnegotiation, f.byte));
        // Every unit past the limit comes out as one data byte. For example, 1049000 units minus
        // the limit.
        EXPECT_EQ(out.data.size(), units - kMaxSubnegotiation);
    }
}

TEST(TelnetEscaping, DoublesEveryFFInDataAndInSubnegotiationValues) {
    Bytes out;
    const Bytes data{0x01, 0xFF, 0xFF, 0x02};
    AppendEscaped(data.data(), data.size(), out);
    EXPECT_EQ(out, (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));

    out.clear();
    // The command is wrapped as IAC SB option number value IAC SE, with 0xFF in the value doubled.
    comport::AppendCommand(comport::kSetBaudRate, {0x00, 0x00, 0xFF, 0x10}, out);
    EXPECT_EQ(out, (Bytes{kIac, kSb, kComPortOption, 1, 0x00, 0x00, 0xFF, 0xFF, 0x10, kIac, kSe}));
    // And back.
    const Decoded back = Decode(out);
    // Decoding undoes the doubling and gives back the command number followed by the raw value.
    EXPECT_EQ(back.events, (std::vector<Event>{Sub(kComPortOption, {1, 0x00, 0x00, 0xFF, 0x10})}));
}

TEST(ComPortControl, SetsUpNineThousandSixHundredEightNoneOneDtrOnRtsOff) {
    const Bytes expected{
        kIac, kSb, 44, 1, 0x00, 0x00, 0x25, 0x80, kIac, kSe, // SET-BAUDRATE 9600
        kIac, kSb, 44, 2, 8,    kIac, kSe,                   // SET-DATASIZE 8
        kIac, kSb, 44, 3, 1,    kIac, kSe,                   // SET-PARITY NONE
        kIac, kSb, 44, 4, 1,    kIac, kSe,                   // SET-STOPSIZE 1
        kIac, kSb, 44, 5, 8,    kIac, kSe,                   // SET-CONTROL DTR ON
        kIac, kSb, 44, 5, 12,   kIac, kSe,                   // SET-CONTROL RTS OFF
    };
    // The rate travels as four bytes, most significant first: 0x25 0x80 is 0x2580, which is 9600.
    // SET-CONTROL is sent twice, once for DTR and once for RTS.
    EXPECT_EQ(comport::SetUpCommands(9600), expected);
}

TEST(ComPortControl, ReadsServerRepliesAndCountsTheAcknowledgementsOwed) {
    // A server reply carries the client's command number plus 100: 101 parses as 1 and 107 as 7,
    // with the rest as the value.
    EXPECT_EQ(comport::ParseServerReply({101, 0, 0, 0x25, 0x80}),
              (comport::ServerReply{1, {0, 0, 0x25, 0x80}}));
    EXPECT_EQ(comport::ParseServerReply({107, 0x30}), (comport::ServerReply{7, {0x30}}));
    EXPECT_FALSE(comport::ParseServerReply({}));
    EXPECT_FALSE(comport::ParseServerReply({5, 8})); // a client's command echoed back

    comport::PendingAcks acks;
    // The set-up sends SET-CONTROL twice, so 5 is expected twice, and confirming it once still
    // leaves one owed.
    for (uint8_t command : comport::SetUpCommandNumbers())
        acks.Expect(command);
    for (uint8_t command : {1, 2, 3, 4, 5, 12, 12})
        acks.Confirm(command); // the purge acks are nobody's
    EXPECT_FALSE(acks.AllConfirmed());
    EXPECT_EQ(acks.Unconfirmed(), (Bytes{5})); // one SET-CONTROL still owed
    acks.Confirm(5);
    EXPECT_TRUE(acks.AllConfirmed());
}

// A server's side of the negotiation, played against Options: what the client answers.
struct NegotiationCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> server; // (verb, option) in order
    Bytes answers;
    bool settled;
    bool comPort;
};

TEST(TelnetOptions, AnswersEachRequestOnceAndNeverLoops) {
    // The server agrees to every request Start makes.
    const std::pair<uint8_t, uint8_t> agreeAll[] = {{kDo, kBinary},
                                                    {kWill, kBinary},
                                                    {kDo, kSuppressGoAhead},
                                                    {kWill, kSuppressGoAhead},
                                                    {kDo, kComPortOption}};
    std::vector<std::pair<uint8_t, uint8_t>> agree(std::begin(agreeAll), std::end(agreeAll));
    // Returns the full agreement followed by the extra server messages.
    auto with = [&](std::vector<std::pair<uint8_t, uint8_t>> more) {
        auto all = agree;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // An unknown option gets one refusal per direction (WONT for its DO, DONT for its WILL), and
    // later repeats go unanswered. When the server withdraws BINARY, the client acknowledges with
    // DONT and stays settled. A server DONT for the COM option alone needs no answer and leaves
    // negotiation unsettled.
    const NegotiationCase cases[] = {
        {"agreement needs no answers", agree, {}, true, true},
        {"agreement repeated is not answered again",
         with({{kDo, kComPortOption}, {kWill, kBinary}}),
         {},
         true,
         true},
        {"unknown options refused once each",
         with({{kDo, 1}, {kWill, 1}, {kDo, 1}, {kWill, 1}, {kDont, 1}, {kWont, 1}}),
         {kIac, kWont, 1, kIac, kDont, 1},
         true,
         true},
        {"COM port refused", {{kDont, kComPortOption}}, {}, false, false},
        {"server takes back BINARY", with({{kWont, kBinary}}), {kIac, kDont, kBinary}, true, true},
        {"nothing heard yet", {}, {}, false, false},
    };
    for (const NegotiationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Options per case, since each case starts from nothing heard.
        Options options;
        Bytes start;
        // Start always opens with the same five requests when nothing has been agreed yet.
        options.Start(start);
        EXPECT_EQ(start,
                  (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead,
                         kIac, kDo, kSuppressGoAhead, kIac, kWill, kComPortOption}));
        Bytes answers;
        for (const auto& [verb, option] : c.server)
            options.Receive(verb, option, answers);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(options.Settled(), c.settled);
        EXPECT_EQ(options.LocalEnabled(kComPortOption), c.comPort);
    }
}

TEST(TelnetOptions, AgreesToWhatTheServerOffersFirst) {
    Options options;
    Bytes answers;
    // The server asks before we do: we agree, and our own request is not sent again later.
    options.Receive(kDo, kComPortOption, answers);
    options.Receive(kWill, kBinary, answers);
    EXPECT_EQ(answers, (Bytes{kIac, kWill, kComPortOption, kIac, kDo, kBinary}));
    EXPECT_TRUE(options.LocalEnabled(kComPortOption));
    EXPECT_TRUE(options.RemoteEnabled(kBinary));
    Bytes start;
    // Start leaves out the two requests already agreed and sends only the remaining four.
    options.Start(start);
    EXPECT_EQ(start, (Bytes{kIac, kWill, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kDo,
                            kSuppressGoAhead}));
}

} // namespace
} // namespace klx::test
