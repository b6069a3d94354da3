#pragma once
// Intel HEX records as the bootloader speaks them: upper-case digits, at most 64 data bytes, one
// record per line, no line terminator.

#include <cstdint>
#include <string>

namespace klx {

// A record and its text form. Whoever codes records keeps one of its own.
struct HexCodec {
    // count, address high, address low, type, data..., checksum (stored by decode only)
    uint8_t record[260] = {};
    std::string line;

    // record -> line; false (line ":") when the count exceeds 64.
    bool Encode();
    // line -> record; true only for a valid record line.
    bool Decode();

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
