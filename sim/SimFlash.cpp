/*
 * Keeps a byte image that starts erased to 0xFF, with addresses wrapping at kSize, and the record
 * lines of the current session; Reset also writes the class word where ClassAddress puts it.
 */
#include "sim/SimFlash.h"

#include "firmware/MemoryMap.h"

namespace klx::sim {

SimFlash::SimFlash() : bytes_(kSize, 0xFF) {}

uint32_t SimFlash::ClassAddress(uint16_t platform) {
    MemoryMap map;
    GetMemoryMap(platform, map);
    return static_cast<uint32_t>(map.regions[0].first);
}

void SimFlash::Reset(uint16_t platform, uint16_t updateClass) {
    bytes_.assign(kSize, 0xFF);
    records_.clear();
    const uint8_t word[2] = {static_cast<uint8_t>(updateClass & 0xFF),
                             static_cast<uint8_t>(updateClass >> 8)};
    Write(ClassAddress(platform), word, 2);
}

void SimFlash::Write(uint32_t address, const uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        bytes_[(address + i) % kSize] = data[i];
}

void SimFlash::BeginSession() {
    records_.clear();
}

void SimFlash::AddRecord(const std::string& line) {
    // Only a line equal to the last one is skipped; the same line after a different one is stored
    // again.
    if (!records_.empty() && records_.back() == line)
        return;
    records_.push_back(line);
}

} // namespace klx::sim
