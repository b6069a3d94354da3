/*
 * Builds one 8-byte command frame in FTxBuffer and exchanges it with the logger. SendCommand
 * checks Cancel before each try and calls TxRxFrame up to five times, pausing 100 ms between
 * tries. TxRxFrame makes one try: it clears and purges the port, writes the frame, and may read an
 * 8-byte reply into FRxBuffer.
 */
#include "link/CommThread.h"
#include "link/Crc8.h"
#include "link/Failure.h"

#include <cstring>

namespace klx {

namespace {

constexpr int kTries = 5;
constexpr int32_t kRetryPauseMs = 100;
constexpr uint32_t kFrameSize = 8;
constexpr uint8_t kWakeCommand = 255;

} // namespace

bool TCommThread::SendCommand(bool expectReply, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                              uint8_t p4, uint8_t p5, uint8_t p6) {
    if (command == kWakeCommand) {
        // The wake frame is eight zero bytes, with no command bit and no CRC.
        std::memset(FTxBuffer, 0, kFrameSize);
    } else {
        // The high bit marks a command, so command 0x05 goes out as 0x85.
        const uint8_t frame[7] = {static_cast<uint8_t>(command | 0x80), p1, p2, p3, p4, p5, p6};
        std::memcpy(FTxBuffer, frame, sizeof frame);
        FTxBuffer[7] = Crc8(FTxBuffer, 7);
    }
    for (int attempt = 1;; ++attempt) {
        if (CancelRequested.load())
            throw EKlx(FAIL_CANCELLED);
        if (TxRxFrame(expectReply))
            return true;
        // Attempts run 1..5, so at most four pauses come before failure 30.
        if (attempt == kTries)
            throw EKlx(FAIL_COMMUNICATION);
        Pause(kRetryPauseMs);
    }
}

bool TCommThread::TxRxFrame(bool expectReply) {
    PortIo& io = Io();
    // A failed port call raises at once and is not retried.
    if (!io.ClearCommError(FhPort))
        throw EKlx(FAIL_PORT_IO, "ClearCommError");
    // Whatever arrived since the last try (a late reply included) would be taken for the answer.
    if (!io.PurgeComm(FhPort))
        throw EKlx(FAIL_PORT_IO, "PurgeComm");

    uint32_t written = 0;
    if (!io.WriteFile(FhPort, FTxBuffer, kFrameSize, written))
        throw EKlx(FAIL_PORT_IO, "WriteFile");
    ShowOnWire(WireDirection::Sent, WireKind::Frame, FTxBuffer, written);
    // A short write is a failed try that SendCommand retries, not a fault.
    if (written < kFrameSize)
        return false;
    if (!expectReply)
        return true;

    uint32_t read = 0;
    if (!io.ReadFile(FhPort, FRxBuffer, kFrameSize, read))
        throw EKlx(FAIL_PORT_IO, "ReadFile");
    ShowOnWire(WireDirection::Received, WireKind::Frame, FRxBuffer, read);
    if (read < kFrameSize)
        return false;
    // A short read or a CRC mismatch both return false, so the frame is tried again.
    return Crc8(FRxBuffer, 7) == FRxBuffer[7];
}

} // namespace klx
