#pragma once
// A serial port whose every reply comes from the fuzzer's input. Each Read takes one control
// byte, then the reply bytes:
//   0x00-0x7F  all requested bytes follow in the input (fewer when the input runs out)
//   0x80-0xEF  a short reply: control % (requested + 1) bytes follow
//   0xF0-0xFE  the port echoes what was written last (the record echo of the bootloader)
//   0xFF       the Read call itself fails
// An exhausted input reads as silence (the read time-out). Writes always complete.

#include "link/Port.h"
#include "link/PortError.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace klx::fuzz {

class FuzzPortIo : public PortOpener {
public:
    FuzzPortIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::unique_ptr<Port> Open(const std::string&, int32_t, std::stop_token,
                               std::error_code& why) override {
        if (open_) {
            why = std::make_error_code(std::errc::device_or_resource_busy);
            return nullptr;
        }
        open_ = true;
        ++opens_;
        return std::make_unique<FuzzPort>(*this, opens_);
    }

    bool IsOpen() const { return open_; }
    int Opens() const { return opens_; }
    int BadCloses() const { return badCloses_; }

private:
    class FuzzPort : public Port {
    public:
        FuzzPort(FuzzPortIo& owner, int generation) : owner_(owner), generation_(generation) {}
        ~FuzzPort() override { owner_.Close(generation_); }
        std::error_code ClearErrors() override { return owner_.UseError(generation_); }
        std::error_code Purge() override { return owner_.UseError(generation_); }
        std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
            return owner_.Write(generation_, data, count, written);
        }
        std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override {
            return owner_.Read(generation_, data, count, read);
        }

    private:
        FuzzPortIo& owner_;
        int generation_;
    };

    void Close(int generation) {
        if (UseError(generation))
            ++badCloses_;
        open_ = false;
    }
    std::error_code Write(int generation, const uint8_t* data, uint32_t count, uint32_t& written) {
        written = 0;
        if (auto why = UseError(generation))
            return why;
        lastWritten_.assign(data, data + count);
        written = count;
        return {};
    }
    std::error_code Read(int generation, uint8_t* data, uint32_t count, uint32_t& read) {
        read = 0;
        if (auto why = UseError(generation))
            return why;
        if (position_ >= size_)
            return {};
        const uint8_t control = data_[position_++];
        if (control == 0xFF)
            return PortError::HungUp;
        if (control >= 0xF0) {
            read = static_cast<uint32_t>(std::min<size_t>(count, lastWritten_.size()));
            std::memcpy(data, lastWritten_.data(), read);
            return {};
        }
        size_t want = control < 0x80 ? count : control % (count + 1u);
        want = std::min(want, size_ - position_);
        std::memcpy(data, data_ + position_, want);
        position_ += want;
        read = static_cast<uint32_t>(want);
        return {};
    }
    // Why a call on this port fails: nothing while it is the open one.
    std::error_code UseError(int generation) const {
        if (open_ && generation == opens_)
            return {};
        return std::make_error_code(std::errc::bad_file_descriptor);
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    std::vector<uint8_t> lastWritten_;
    bool open_ = false;
    int opens_ = 0;
    int badCloses_ = 0;
};

} // namespace klx::fuzz
