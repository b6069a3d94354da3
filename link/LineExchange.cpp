#include "bootloader/HexRecord.h"
#include "link/CommThread.h"
#include "link/Failure.h"

#include <algorithm>

namespace klx {

namespace {

constexpr int kTries = 5;
constexpr int32_t kRetryPauseMs = 100;

} // namespace

bool TCommThread::SendLine(const std::string& line, uint8_t n, bool strict) {
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (CancelRequested.load())
            throw EKlx(FAIL_CANCELLED);
        if (TxRxLine(line, n))
            return true;
        if (attempt < kTries)
            Pause(kRetryPauseMs);
    }
    if (strict)
        throw EKlx(FAIL_COMMUNICATION);
    return false;
}

bool TCommThread::TxRxLine(const std::string& line, uint8_t n) {
    FRxCnt = 0;
    PortIo& io = Io();
    if (!io.ClearCommError(FhPort))
        throw EKlx(FAIL_PORT_IO, "ClearCommError");
    if (!io.PurgeComm(FhPort))
        throw EKlx(FAIL_PORT_IO, "PurgeComm");

    // The whole line goes out and the whole reply is awaited: counting them in 8 bits would
    // silently send a cut line for anything longer than 255 characters. For every line this
    // system sends (at most 139 characters, replies of at most 64 data bytes) the counts are the
    // same as 8-bit ones. The largest reply, 2 * 255 + 11 characters, fits the buffer.
    const auto txCnt = static_cast<uint32_t>(line.size());
    const uint32_t rxCnt = 2u * n + 11u;

    const auto* tx = reinterpret_cast<const uint8_t*>(line.data());
    uint32_t written = 0;
    if (!io.WriteFile(FhPort, tx, txCnt, written))
        throw EKlx(FAIL_PORT_IO, "WriteFile");
    ShowOnWire(WireDirection::Sent, WireKind::Line, tx, written);
    if (written < txCnt)
        throw EKlx(FAIL_PORT_IO, "WriteFile <> txCnt");
    if (n == 0)
        return true;

    uint32_t read = 0;
    if (!io.ReadFile(FhPort, FRxBuffer, rxCnt, read))
        throw EKlx(FAIL_PORT_IO, "ReadFile");
    ShowOnWire(WireDirection::Received, WireKind::Line, FRxBuffer, read);
    FRxCnt = static_cast<int32_t>(rxCnt);
    if (read < rxCnt)
        return false;
    // Only length and checksum decide; the leading ":" and the fields are the caller's business.
    return HexTextChecksum(reinterpret_cast<const char*>(FRxBuffer) + 1, n + 5) == 0;
}

void TCommThread::GetRxLine(std::string& s) const {
    const auto count = std::clamp<int32_t>(FRxCnt, 0, static_cast<int32_t>(sizeof FRxBuffer));
    s.assign(reinterpret_cast<const char*>(FRxBuffer), static_cast<size_t>(count));
}

} // namespace klx
