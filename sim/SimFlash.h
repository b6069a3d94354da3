#pragma once
// The logger's flash as far as the bootloader shows it: readable bytes, the class word at the
// start of the platform's first region, and the data records of the current programming session.

#include <cstdint>
#include <string>
#include <vector>

namespace klx::sim {

class SimFlash {
public:
    // 512 KiB covers every address of every platform's memory map.
    static constexpr uint32_t kSize = 0x80000;

    SimFlash();

    // Erased flash with the class word (low byte first) at the platform's first region start.
    void Reset(uint16_t platform, uint16_t updateClass);

    uint8_t Read(uint32_t address) const { return bytes_[address % kSize]; }
    void Write(uint32_t address, const uint8_t* data, uint32_t count);

    // A new programming session begins: the record list starts empty.
    void BeginSession();
    // Stores a programmed record line as received. A retry of the record stored last replaces
    // it instead of adding a copy, so the list stays comparable with the image.
    void AddRecord(const std::string& line);
    const std::vector<std::string>& Records() const { return records_; }

    // Byte address of the class word for a platform: region 0's first address.
    static uint32_t ClassAddress(uint16_t platform);

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::string> records_;
};

} // namespace klx::sim
