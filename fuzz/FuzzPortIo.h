#pragma once
// A serial port whose every reply comes from the fuzzer's input. Each ReadFile takes one control
// byte, then the reply bytes:
//   0x00-0x7F  all requested bytes follow in the input (fewer when the input runs out)
//   0x80-0xEF  a short reply: control % (requested + 1) bytes follow
//   0xF0-0xFE  the port echoes what was written last (the record echo of the bootloader)
//   0xFF       the ReadFile call itself fails
// An exhausted input reads as silence (the read time-out). Writes always complete.

#include "link/PortIo.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace klx::fuzz {

class TFuzzPortIo : public PortIo {
public:
    static constexpr PortHandle kHandle = 3;

    TFuzzPortIo(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    PortHandle Open(const std::string&, int32_t, std::error_code*) override {
        if (FOpen)
            return INVALID_HANDLE_VALUE;
        FOpen = true;
        ++FOpens;
        return kHandle;
    }
    void Close(PortHandle h) override {
        if (!FOpen || h != kHandle)
            ++FBadCloses;
        FOpen = false;
    }
    bool ClearCommError(PortHandle h) override { return Usable(h); }
    bool PurgeComm(PortHandle h) override { return Usable(h); }
    bool WriteFile(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) override {
        written = 0;
        if (!Usable(h))
            return false;
        FLastWritten.assign(data, data + count);
        written = count;
        return true;
    }
    bool ReadFile(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) override {
        read = 0;
        if (!Usable(h))
            return false;
        if (FPos >= FSize)
            return true;
        const uint8_t control = FData[FPos++];
        if (control == 0xFF)
            return false;
        if (control >= 0xF0) {
            read = static_cast<uint32_t>(std::min<size_t>(count, FLastWritten.size()));
            std::memcpy(data, FLastWritten.data(), read);
            return true;
        }
        size_t want = control < 0x80 ? count : control % (count + 1u);
        want = std::min(want, FSize - FPos);
        std::memcpy(data, FData + FPos, want);
        FPos += want;
        read = static_cast<uint32_t>(want);
        return true;
    }

    bool IsOpen() const { return FOpen; }
    int Opens() const { return FOpens; }
    int BadCloses() const { return FBadCloses; }

private:
    bool Usable(PortHandle h) const { return FOpen && h == kHandle; }

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
    std::vector<uint8_t> FLastWritten;
    bool FOpen = false;
    int FOpens = 0;
    int FBadCloses = 0;
};

} // namespace klx::fuzz
