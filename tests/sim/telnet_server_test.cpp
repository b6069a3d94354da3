// The access server's Telnet: what it answers to the client's negotiation, how it reads data
// and COM-PORT commands out of the stream, and how it escapes what it sends.
#include "sim/TelnetServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace klx::sim {
namespace {

using namespace telnet;
using Bytes = std::vector<uint8_t>;

// Everything one Feed call gave, by kind.
struct Fed {
    Bytes data, answers;
    // Subnegotiation commands, each with its value bytes.
    std::vector<std::pair<uint8_t, Bytes>> commands;
};

// Joins the items of one Feed call by kind, each kind keeping the order in which the server gave
// them.
Fed FeedAll(TelnetServer& server, const Bytes& bytes) {
    Fed fed;
    for (const TelnetItem& item : server.Feed(bytes.data(), bytes.size())) {
        switch (item.kind) {
        case TelnetItem::Kind::Data:
            fed.data.insert(fed.data.end(), item.bytes.begin(), item.bytes.end());
            break;
        case TelnetItem::Kind::Answer:
            fed.answers.insert(fed.answers.end(), item.bytes.begin(), item.bytes.end());
            break;
        case TelnetItem::Kind::ComPort:
            fed.commands.emplace_back(item.command, item.bytes);
            break;
        }
    }
    return fed;
}

// Each option is answered once. A repeated offer gets no second answer. An unknown option gets
// DONT when offered and WONT when asked for. A withdrawal after agreement is acknowledged, and a
// refusal of what was never agreed gets nothing. No negotiation produces data.
TEST(TelnetServer, AnswersTheClientsNegotiationOnceAndRefusesWhatItDoesNotKnow) {
    const struct {
        const char* what;
        Bytes sent, answer;
    } cases[] = {
        {"binary both ways",
         {kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary},
         {kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary}},
        {"suppress go-ahead both ways",
         {kIac, kWill, kOptionSga, kIac, kDo, kOptionSga},
         {kIac, kDo, kOptionSga, kIac, kWill, kOptionSga}},
        {"com-port offered", {kIac, kWill, kOptionComPort}, {kIac, kDo, kOptionComPort}},
        {"asked again: no answer, or the two sides would loop",
         {kIac, kWill, kOptionBinary, kIac, kWill, kOptionBinary},
         {kIac, kDo, kOptionBinary}},
        {"unknown option offered", {kIac, kWill, 24}, {kIac, kDont, 24}},
        {"unknown option asked for", {kIac, kDo, 1}, {kIac, kWont, 1}},
        {"withdrawn after agreement",
         {kIac, kWill, kOptionSga, kIac, kWont, kOptionSga},
         {kIac, kDo, kOptionSga, kIac, kDont, kOptionSga}},
        {"refusal of what was never agreed: nothing",
         {kIac, kWont, kOptionBinary, kIac, kDont, 1},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetServer server;
        const Fed fed = FeedAll(server, c.sent);
        EXPECT_EQ(fed.answers, c.answer);
        EXPECT_TRUE(fed.data.empty());
    }
    TelnetServer server;
    // COM-PORT counts as agreed only after the client offered it.
    EXPECT_FALSE(server.ComPortAgreed());
    FeedAll(server, {kIac, kWill, kOptionComPort});
    EXPECT_TRUE(server.ComPortAgreed());
}

TEST(TelnetServer, ReadsDataAndCommandsInOrderWhereverTheStreamIsCut) {
    // Data with a doubled 0xFF, stray commands, a SET-BAUDRATE whose value holds 0xFF twice,
    // then data again.
    const Bytes stream = {0x81, kIac, kIac,           0x02,         kIac, kNop, kIac, kGa,
                          kIac, kSb,  kOptionComPort, kSetBaudRate, 0x00, 0x01, kIac, kIac,
                          kIac, kIac, kIac,           kSe,          0x7F, kIac, kIac};
    // The stream is split at every position, from empty first part to empty second part. The two
    // Feed calls must give the same as one, so the server keeps its parsing state between calls,
    // even between the two bytes of a doubled IAC.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        TelnetServer server;
        const Fed first = FeedAll(server, Bytes(stream.begin(), stream.begin() + cut));
        const Fed second = FeedAll(server, Bytes(stream.begin() + cut, stream.end()));
        Bytes data = first.data;
        data.insert(data.end(), second.data.begin(), second.data.end());
        // Each IAC IAC outside a subnegotiation becomes one 0xFF. NOP and GA give nothing.
        EXPECT_EQ(data, (Bytes{0x81, 0xFF, 0x02, 0x7F, 0xFF}));
        auto commands = first.commands;
        commands.insert(commands.end(), second.commands.begin(), second.commands.end());
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].first, kSetBaudRate);
        // Inside the subnegotiation each IAC IAC also becomes one 0xFF, giving the value 00 01 FF
        // FF.
        EXPECT_EQ(commands[0].second, (Bytes{0x00, 0x01, 0xFF, 0xFF}));
        EXPECT_TRUE(first.answers.empty() && second.answers.empty());
    }
}

// A subnegotiation is dropped when another IAC SB or another command cuts it short. It is also
// ignored when it belongs to another option or has no command byte. A lone IAC SE does nothing. In
// every case the data after it is still read.
TEST(TelnetServer, DropsBrokenSubnegotiationsAndReadsOn) {
    const struct {
        const char* what;
        Bytes sent;
        size_t commands;
        Bytes data;
    } cases[] = {
        {"cut off by the next IAC SB: the second is read",
         {kIac, kSb, kOptionComPort, kPurgeData, kIac, kSb, kOptionComPort, kPurgeData, 1, kIac,
          kSe, 0x41},
         1,
         {0x41}},
        {"ended by another command: dropped, data goes on",
         {kIac, kSb, kOptionComPort, kSetControl, 8, kIac, kNop, 0x42},
         0,
         {0x42}},
        {"another option's: ignored", {kIac, kSb, 24, 1, kIac, kSe, 0x43}, 0, {0x43}},
        {"without a command: ignored", {kIac, kSb, kOptionComPort, kIac, kSe, 0x44}, 0, {0x44}},
        {"an SE without SB: nothing", {kIac, kSe, 0x45}, 0, {0x45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetServer server;
        const Fed fed = FeedAll(server, c.sent);
        EXPECT_EQ(fed.commands.size(), c.commands);
        EXPECT_EQ(fed.data, c.data);
    }
    // One that never ends is bounded, and the stream is read again after its SE.
    TelnetServer server;
    Bytes endless = {kIac, kSb, kOptionComPort, kSignature};
    // The filler is ten times the subnegotiation limit, so the server must stop storing it rather
    // than grow. It yields neither data nor a command, and after IAC SE the next byte is data
    // again.
    endless.resize(endless.size() + 10 * kMaxSubnegotiation, 'x');
    const Fed fed = FeedAll(server, endless);
    EXPECT_TRUE(fed.commands.empty() && fed.data.empty());
    EXPECT_EQ(FeedAll(server, {kIac, kSe, 0x46}).data, Bytes{0x46});
}

TEST(TelnetServer, DoublesEvery0xFFItSends) {
    // Escape doubles each 0xFF, so three of them become six.
    const Bytes data = {0x00, 0xFF, 0xFF, 0x10, 0xFF};
    EXPECT_EQ(TelnetServer::Escape(data.data(), data.size()),
              (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0xFF, 0xFF}));
    // Subnegotiation frames the value with IAC SB COM-PORT and IAC SE, and doubles every 0xFF in
    // the value. The command byte is the sum of command and server offset, 101 here.
    EXPECT_EQ(
        TelnetServer::Subnegotiation(kSetBaudRate + kServerOffset, {0x00, 0x01, 0xFF, 0xFF}),
        (Bytes{kIac, kSb, kOptionComPort, 101, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
}

} // namespace
} // namespace klx::sim
