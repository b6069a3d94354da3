#include "sim/SimFlash.h"

#include "firmware/MemoryMap.h"

namespace klx::sim {

TSimFlash::TSimFlash() : FBytes(Size, 0xFF) {}

uint32_t TSimFlash::ClassAddress(uint16_t platform) {
    TMemoryMap map;
    GetMemoryMap(platform, map);
    return static_cast<uint32_t>(map.Regions[0].First);
}

void TSimFlash::Reset(uint16_t platform, uint16_t updateClass) {
    FBytes.assign(Size, 0xFF);
    FRecords.clear();
    const uint8_t word[2] = {static_cast<uint8_t>(updateClass & 0xFF),
                             static_cast<uint8_t>(updateClass >> 8)};
    Write(ClassAddress(platform), word, 2);
}

void TSimFlash::Write(uint32_t address, const uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        FBytes[(address + i) % Size] = data[i];
}

void TSimFlash::BeginSession() {
    FRecords.clear();
}

void TSimFlash::AddRecord(const std::string& line) {
    if (!FRecords.empty() && FRecords.back() == line)
        return;
    FRecords.push_back(line);
}

} // namespace klx::sim
