// The format of the measurement memory that may follow a successful update.

#include "bootloader/GuardBytes.h"
#include "bootloader/KLX56CommThread.h"
#include "bootloader/Protocol.h"
#include "link/Failure.h"
#include "link/Notifications.h"

namespace klx {

namespace {

constexpr int32_t BLOCK_COUNT = FORMAT_BLOCK_COUNT;
constexpr int32_t POLLS_PER_BLOCK = 20;

constexpr int32_t PAUSE_AFTER_START_MS = 10;
constexpr int32_t PAUSE_AFTER_POLL_MS = 100;
constexpr int32_t PAUSE_AFTER_END_MS = 10;
constexpr int32_t PAUSE_AFTER_CLOSE_MS = 2000;

// Programming filled the first half of the bar; the blocks fill the second.
constexpr int32_t PROGRESS_OFFSET = BLOCK_COUNT - 1;
constexpr int32_t PROGRESS_TOTAL = 2 * (BLOCK_COUNT - 1);

} // namespace

void TKLX56CommThread::FormatMeasurementMemory() {
    Post(NOTIFY_FORMAT_BEGIN, 0);
    SendCommand(true, CMD_FORMAT, SUB_FORMAT_START);
    Pause(PAUSE_AFTER_START_MS);

    for (int32_t i = 0; i < BLOCK_COUNT; ++i) {
        const int32_t block = BLOCK_COUNT - 1 - i;
        // The erase frame carries the guard pair in the reverse order of the other guarded frames.
        SendCommand(true, CMD_FORMAT, SUB_ERASE_BLOCK, 0, static_cast<uint8_t>(block & 0xFF),
                    static_cast<uint8_t>(block >> 8), GuardByteB, GuardByteA);
        SetProgress(i + PROGRESS_OFFSET, PROGRESS_TOTAL);

        bool done = false;
        for (int32_t poll = 0; poll < POLLS_PER_BLOCK && !done; ++poll) {
            SendCommand(true, CMD_FORMAT, SUB_STATUS_POLL);
            done = (FRxBuffer[1] & STATUS_BLOCK_DONE) != 0;
            if (!done)
                Pause(PAUSE_AFTER_POLL_MS);
        }
        if (!done)
            throw EKlx(FAIL_FORMAT);
    }

    SendCommand(true, CMD_FORMAT, SUB_FORMAT_END);
    Pause(PAUSE_AFTER_END_MS);
    SendCommand(false, CMD_MODE, SUB_CLOSE_FORMAT, 0, GuardByteA, GuardByteB);
    Pause(PAUSE_AFTER_CLOSE_MS);
}

} // namespace klx
