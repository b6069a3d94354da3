#pragma once
// Intel HEX records as the bootloader speaks them: upper-case digits, at most 64 data bytes, one
// record per line, no line terminator.

#include <cstdint>
#include <string>

namespace klx {

// The record buffer and its text form. A worker keeps its own; nothing else touches it.
struct THexCodec {
    // count, address high, address low, type, data..., checksum (stored by decode only)
    uint8_t HexRecord[260] = {};
    std::string HexLine;

    // HexRecord -> HexLine; false (HexLine ":") when the count exceeds 64.
    bool EncodeHexRecord();
    // HexLine -> HexRecord; true only for a valid record line.
    bool DecodeHexLine();

    // Fills count 1, the address, the type and one data byte (the bootloader's requests).
    void SetRequest(uint16_t address, uint8_t type, uint8_t data);
};

uint8_t HexTextChecksum(const char* text, int32_t pairs);
bool HexDigitValue(char c, uint8_t& value);
char HexDigitChar(int32_t value);

constexpr uint16_t MakeWord(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high * 256 + low);
}

} // namespace klx
