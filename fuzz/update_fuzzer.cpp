// The whole KLX56 update run against a logger whose every reply comes from the fuzzer: identity,
// bootloader queries, echoes, restart and format. The first input byte picks the settings;
// pauses cost nothing on the fake clock. Each input is a run of its own with its own catalogue,
// settings and sink.

#include "FuzzPortIo.h"
#include "RunChecks.h"

#include "bootloader/UpdateRun.h"
#include "bootloader/UpdateSettings.h"
#include "firmware/Catalogue.h"
#include "tests/support/FakeClock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    klx::UpdateSettings settings;
    settings.format = options & 1;
    settings.checkFirmware = !(options & 2);
    settings.checkClass = !(options & 4);
    settings.checkPlatform = !(options & 8);
    settings.readInfoOnly = options & 16;

    klx::fuzz::FuzzPortIo io(data + 1, size - 1);
    klx::test::FakeClock clock;
    auto sink = std::make_shared<klx::fuzz::CollectingSink>();
    klx::UpdateRunContext context;
    context.port = "fuzz";
    context.settings = settings;
    context.catalogue = std::make_shared<const klx::Catalogue>();
    context.sink = sink;
    context.env = klx::LinkEnvironment{&io, &clock, nullptr};
    std::atomic<int32_t> chosenSlot{klx::kNoSlot};
    const klx::UpdateOutcome outcome = klx::RunUpdate(context, {}, &chosenSlot);

    klx::fuzz::CheckRunEnded(*sink, io);
    const auto posted = sink->Posted();
    if (!(outcome.final == posted.back()) || outcome.chosenSlot != chosenSlot.load())
        __builtin_trap();
    // Success only after the whole image went out and came back: a chosen slot, programming
    // announced, and the class confirmed after the restart.
    if (posted.back().code == klx::NotifyCode::Success) {
        bool announced = false;
        for (const auto& n : posted)
            announced = announced || n.code == klx::NotifyCode::ProgrammingStart;
        if (!announced || outcome.chosenSlot < 1 || outcome.chosenSlot > klx::kLastSlot)
            __builtin_trap();
    }
    return 0;
}
