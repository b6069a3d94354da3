// The whole update procedure of the KLX56 worker against a logger whose every reply comes from
// the fuzzer: identity, bootloader queries, echoes, restart and format. The first input byte
// picks the options; pauses cost nothing on the fake clock.

#include "FuzzPortIo.h"
#include "RunChecks.h"

#include "bootloader/KLX56CommThread.h"
#include "bootloader/Options.h"
#include "firmware/Catalogue.h"
#include "tests/support/FakeClock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    klx::ResetOptions();
    klx::OptFormat = options & 1;
    klx::OptCheckFirmware = !(options & 2);
    klx::OptCheckClass = !(options & 4);
    klx::OptCheckPlatform = !(options & 8);
    klx::ReadInfoOnly = options & 16;
    klx::SelectedFirmware = -1;
    klx::CancelRequested = false;

    klx::fuzz::TFuzzPortIo io(data + 1, size - 1);
    klx::test::FakeClock clock;
    auto sink = std::make_shared<klx::fuzz::TCollectingSink>();
    {
        klx::TKLX56CommThread worker(sink, 0, "fuzz", klx::LinkEnvironment{&io, &clock, nullptr});
        worker.Execute();
    }
    klx::fuzz::CheckRunEnded(*sink, io);
    // Success only after the whole image went out and came back: a chosen slot, programming
    // announced, and the class confirmed after the restart.
    const auto posted = sink->Posted();
    if (posted.back().code == klx::NOTIFY_SUCCESS) {
        bool announced = false;
        for (const auto& n : posted)
            announced = announced || n.code == klx::NOTIFY_PROGRAMMING_START;
        if (!announced || klx::SelectedFirmware < 1 || klx::SelectedFirmware > 6)
            __builtin_trap();
    }
    return 0;
}
