// The reply handling of the frame and line exchanges: a worker whose procedure asks what the
// update asks (identity, platform query, class read, a data record and its echo, a status poll),
// answered by whatever the fuzzer makes the port return. Pauses cost nothing on the fake clock.

#include "FuzzPortIo.h"
#include "RunChecks.h"

#include "bootloader/HexRecord.h"
#include "link/CommThread.h"
#include "tests/support/FakeClock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

const std::string kDataRecord =
    ":404400000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223242526272829"
    "2A2B2C2D2E2F303132333435363738393A3B3C3D3E3F405C";

class TScriptedWorker : public klx::TCommThread {
public:
    using TCommThread::TCommThread;

protected:
    void Process() override {
        SendCommand(true, 1);
        Check(FRxCnt == 0);
        Request(0x0000, 0x20, 6, false);
        Request(0x0060, 0x30, 64, false);
        Request(0x0000, 0x31, 1, true);
        std::string echo;
        SendLine(kDataRecord, 64, true);
        GetRxLine(echo);
        Check(echo.size() == kDataRecord.size());
        Request(0x0000, 0x33, 0, true);
        SendCommand(false, 5, 2, 0, 0x5A, 0xC3);
        SendCommand(true, 10, 3);
    }

private:
    static void Check(bool ok) {
        if (!ok)
            __builtin_trap();
    }

    void Request(uint16_t address, uint8_t code, uint8_t n, bool strict) {
        FHex.SetRequest(address, 5, code);
        Check(FHex.EncodeHexRecord());
        const bool answered = SendLine(FHex.HexLine, n, strict);
        GetRxLine(FHex.HexLine);
        // A true exchange holds exactly the reply's characters; none is read without a reply.
        Check(FHex.HexLine.size() == (n == 0 ? 0u : 2u * n + 11u));
        if (answered && n > 0 && FHex.DecodeHexLine())
            Check(FHex.HexRecord[0] <= 64);
    }

    klx::THexCodec FHex;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    klx::CancelRequested = false;
    klx::fuzz::TFuzzPortIo io(data, size);
    klx::test::FakeClock clock;
    auto sink = std::make_shared<klx::fuzz::TCollectingSink>();
    {
        TScriptedWorker worker(sink, 0, "fuzz", klx::LinkEnvironment{&io, &clock, nullptr});
        worker.Execute();
    }
    klx::fuzz::CheckRunEnded(*sink, io);
    return 0;
}
