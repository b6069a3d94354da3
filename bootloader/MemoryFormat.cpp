// The format of the measurement memory that may follow a successful update.

#include "bootloader/UpdateProcedure.h"
#include "link/Failure.h"
#include "link/Notifications.h"
#include "protocol/Commands.h"

namespace klx {

namespace {

constexpr int32_t kBlockCount = kFormatBlockCount;
constexpr int32_t kPollsPerBlock = 20;

constexpr int32_t kPauseAfterStartMs = 10;
constexpr int32_t kPauseAfterPollMs = 100;
constexpr int32_t kPauseAfterEndMs = 10;
constexpr int32_t kPauseAfterCloseMs = 2000;

// Programming filled the first half of the bar; the blocks fill the second.
constexpr int32_t kProgressOffset = kBlockCount - 1;
constexpr int32_t kProgressTotal = 2 * (kBlockCount - 1);

} // namespace

void UpdateProcedure::FormatMeasurementMemory() {
    SetState(LoggerState::Formatting);
    Post(NotifyCode::FormatBegin, 0);
    link_.Command(kCmdFormat, kSubFormatStart);
    link_.Pause(kPauseAfterStartMs);

    for (int32_t i = 0; i < kBlockCount; ++i) {
        const int32_t block = kBlockCount - 1 - i;
        // The erase frame carries the guard pair in the reverse order of the other guarded frames.
        link_.Command(kCmdFormat, kSubEraseBlock, 0, static_cast<uint8_t>(block & 0xFF),
                      static_cast<uint8_t>(block >> 8), kGuardByteB, kGuardByteA);
        progress_.Set(i + kProgressOffset, kProgressTotal);

        bool done = false;
        for (int32_t poll = 0; poll < kPollsPerBlock && !done; ++poll) {
            const Frame status = link_.Command(kCmdFormat, kSubStatusPoll);
            done = (status[1] & kStatusBlockDone) != 0;
            if (!done)
                link_.Pause(kPauseAfterPollMs);
        }
        if (!done)
            throw RunFailure(FailureCode::Format);
    }

    link_.Command(kCmdFormat, kSubFormatEnd);
    link_.Pause(kPauseAfterEndMs);
    link_.Send(kCmdMode, kSubCloseFormat, 0, kGuardByteA, kGuardByteB);
    link_.Pause(kPauseAfterCloseMs);
    SetState(LoggerState::Application);
}

} // namespace klx
