#pragma once
// A serial port whose every reply comes from the fuzzer's input. Each Read takes one control
// byte, then the reply bytes:
//   0x00-0x7F  all requested bytes follow in the input (fewer when the input runs out)
//   0x80-0xEF  a short reply: control % (requested + 1) bytes follow
//   0xF0-0xFE  the port echoes what was written last (the record echo of the bootloader)
//   0xFF       the Read call itself fails
// An exhausted input reads as silence (the read time-out). Writes always complete.

#include "link/PortIo.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace klx::fuzz {

class FuzzPortIo : public PortIo {
public:
    static constexpr PortHandle kHandle = 3;

    FuzzPortIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    PortHandle Open(const std::string&, int32_t, std::error_code*) override {
        if (open_)
            return kNoPort;
        open_ = true;
        ++opens_;
        return kHandle;
    }
    void Close(PortHandle h) override {
        if (!open_ || h != kHandle)
            ++badCloses_;
        open_ = false;
    }
    bool ClearErrors(PortHandle h) override { return Usable(h); }
    bool Purge(PortHandle h) override { return Usable(h); }
    bool Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) override {
        written = 0;
        if (!Usable(h))
            return false;
        lastWritten_.assign(data, data + count);
        written = count;
        return true;
    }
    bool Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) override {
        read = 0;
        if (!Usable(h))
            return false;
        if (position_ >= size_)
            return true;
        const uint8_t control = data_[position_++];
        if (control == 0xFF)
            return false;
        if (control >= 0xF0) {
            read = static_cast<uint32_t>(std::min<size_t>(count, lastWritten_.size()));
            std::memcpy(data, lastWritten_.data(), read);
            return true;
        }
        size_t want = control < 0x80 ? count : control % (count + 1u);
        want = std::min(want, size_ - position_);
        std::memcpy(data, data_ + position_, want);
        position_ += want;
        read = static_cast<uint32_t>(want);
        return true;
    }

    bool IsOpen() const { return open_; }
    int Opens() const { return opens_; }
    int BadCloses() const { return badCloses_; }

private:
    bool Usable(PortHandle h) const { return open_ && h == kHandle; }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    std::vector<uint8_t> lastWritten_;
    bool open_ = false;
    int opens_ = 0;
    int badCloses_ = 0;
};

} // namespace klx::fuzz
