#pragma once
// Firmware file texts built line by line, so that a test can damage one line and know exactly
// which line number the damage is on.

#include <cstdint>
#include <string>
#include <vector>

namespace klx::test {

inline std::string HexByteText(uint32_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0x0F], digits[value & 0x0F]};
}

// A record line with the checksum that makes its byte sum 0 mod 256.
inline std::string RecordLine(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(0 - sum));
    std::string line = ":";
    for (uint8_t b : bytes)
        line += HexByteText(b);
    return line;
}

// count data bytes counting up from seed.
inline std::vector<uint8_t> DataBytes(uint32_t count, uint8_t seed) {
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < count; ++i)
        data.push_back(static_cast<uint8_t>(seed + i * 3));
    return data;
}

inline const std::string kEndRecordLine = ":00000001FF";

// Header (lines 1 to 8), data records from line 9, the end record last. The addresses start at
// 0xA000, so record lines carry the letter A in column 4.
struct GeneratedFirmware {
    std::vector<std::string> lines;

    explicit GeneratedFirmware(int records = 4) {
        lines = {"bootloader=3", "bootloader version=0", "class=26118", "versionH=2",
                 "versionL=0",   "platform=12",          "print=18",    "date=05.07.2017 09:23:56"};
        for (int i = 0; i < records; ++i)
            lines.push_back(DataRecord(i));
        lines.push_back(kEndRecordLine);
    }

    static std::string DataRecord(int index, uint32_t count = 64) {
        return RecordLine(static_cast<uint16_t>(0xA000 + 0x40 * index), 0,
                          DataBytes(count, static_cast<uint8_t>(index * 17)));
    }

    // The line numbered as an editor numbers it (1-based).
    std::string& Line(int number) { return lines.at(static_cast<size_t>(number - 1)); }

    std::string Text(const std::string& end = "\n", bool endAfterLast = true) const {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            if (i + 1 < lines.size() || endAfterLast)
                text += end;
        }
        return text;
    }
};

} // namespace klx::test
