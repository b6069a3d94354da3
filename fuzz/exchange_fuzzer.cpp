// The reply handling of the frame and line exchanges: a run whose procedure asks what the update
// asks (identity, platform query, class read, a data record and its echo, a status poll),
// answered by whatever the fuzzer makes the port return. Pauses cost nothing on the fake clock.

#include "FuzzPortIo.h"
#include "RunChecks.h"

#include "link/Link.h"
#include "link/Run.h"
#include "protocol/HexRecord.h"
#include "tests/support/FakeClock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

const std::string kDataRecord =
    ":404400000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223242526272829"
    "2A2B2C2D2E2F303132333435363738393A3B3C3D3E3F405C";

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// One bootloader request record and its reply, checked as far as the exchange vouches for it.
void Request(klx::Link& link, klx::HexCodec& hex, uint16_t address, uint8_t code,
             uint8_t replyCount, bool strict) {
    hex.SetRequest(address, 5, code);
    Check(hex.Encode());
    const auto reply = link.ExchangeLine(hex.line, replyCount, strict);
    // A strict exchange answers or raises.
    Check(reply.has_value() || !strict);
    if (!reply)
        return;
    // A reply holds exactly the awaited characters; nothing is read when none is awaited.
    Check(reply->size() == (replyCount == 0 ? 0u : 2u * replyCount + 11u));
    hex.line = *reply;
    if (replyCount > 0 && hex.Decode())
        Check(hex.record[0] <= 64);
}

void ScriptedProcedure(klx::Link& link, klx::Progress&) {
    klx::HexCodec hex;
    const klx::Frame identity = link.Command(1);
    Check(klx::HasValidCrc(identity.data()));
    Request(link, hex, 0x0000, 0x20, 6, false);
    Request(link, hex, 0x0060, 0x30, 64, false);
    Request(link, hex, 0x0000, 0x31, 1, true);
    const auto echo = link.ExchangeLine(kDataRecord, 64, true);
    Check(echo.has_value() && echo->size() == kDataRecord.size());
    Request(link, hex, 0x0000, 0x33, 0, true);
    link.Send(5, 2, 0, 0x5A, 0xC3);
    link.Command(10, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    klx::fuzz::FuzzPortIo io(data, size);
    klx::test::FakeClock clock;
    auto sink = std::make_shared<klx::fuzz::CollectingSink>();
    const klx::Notification final = klx::ExecuteRun(
        "fuzz", sink, klx::LinkEnvironment{&io, &clock, nullptr}, {}, ScriptedProcedure);
    klx::fuzz::CheckRunEnded(*sink, io);
    if (!(final == sink->Posted().back()))
        __builtin_trap();
    return 0;
}
