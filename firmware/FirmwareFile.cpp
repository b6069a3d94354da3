#include "firmware/FirmwareFile.h"

#include "firmware/FirmwareCheck.h"
#include "protocol/VersionText.h"

#include <istream>
#include <limits>

namespace klx {
namespace {

// Header lines are short; a longer line is kept up to this length and the rest skipped, so a
// file of binary garbage without line ends cannot make the reader hold it all in memory.
constexpr size_t kMaxHeaderLine = 4096;

bool DigitValue(char c, bool hex, uint32_t& value) {
    if (c >= '0' && c <= '9')
        value = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'A' && c <= 'F')
        value = static_cast<uint32_t>(c - 'A' + 10);
    else if (hex && c >= 'a' && c <= 'f')
        value = static_cast<uint32_t>(c - 'a' + 10);
    else
        return false;
    return true;
}

[[noreturn]] void RaiseNotAnInteger(const std::string& text) {
    throw ConvertError("'" + text + "' is not a valid integer value");
}

// Reads one line of a header: LF ends it, a CR before the LF is dropped, the end of the file
// ends the last line, and beyond the end lines read as empty.
std::string ReadHeaderLine(std::istream& file) {
    std::string line;
    if (!file.good()) {
        if (file.bad())
            throw FileReadError("I/O error while reading the file");
        return line;
    }
    std::streambuf* buffer = file.rdbuf();
    for (;;) {
        int c;
        try {
            c = buffer->sbumpc();
        } catch (...) {
            file.setstate(std::ios::badbit);
            throw FileReadError("I/O error while reading the file");
        }
        if (c == std::char_traits<char>::eof()) {
            file.setstate(std::ios::eofbit);
            break;
        }
        if (c == '\n')
            break;
        if (line.size() < kMaxHeaderLine)
            line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

uint16_t LowWord(const std::string& value) {
    return static_cast<uint16_t>(static_cast<uint32_t>(StrToInt(value)) & 0xFFFF);
}

} // namespace

int32_t StrToInt(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    bool hex = false;
    if (pos < text.size() && text[pos] == '$') {
        hex = true;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' &&
               (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        hex = true;
        pos += 2;
    }
    if (pos == text.size())
        RaiseNotAnInteger(text);

    // Decimal must fit the signed range; hexadecimal may use all 32 bits, as a bit pattern.
    const uint64_t limit =
        hex ? 0xFFFFFFFFull
            : (negative ? 0x80000000ull
                        : static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
    const uint32_t base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        uint32_t digit;
        if (!DigitValue(text[pos], hex, digit))
            RaiseNotAnInteger(text);
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            RaiseNotAnInteger(text);
    }
    const uint32_t bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<int32_t>(bits);
}

void ParseKeyValue(const std::string& line, const std::string& key, std::string& value) {
    value = HeaderValue(line, key).value_or("");
}

void ReadFirmwareHeader(std::istream& file, FirmwareHeader& header) {
    // A line without its key reads as an empty value; only the check refuses it.
    size_t row = 0;
    const auto next = [&file, &row] {
        return std::string(HeaderValue(ReadHeaderLine(file), kHeaderKeys[row++].name).value_or(""));
    };
    header.bootloader = ImageBootloaderValue(next()).value_or(0xFFFF);
    header.bootloaderVersion = LowWord(next());
    header.loggerClass = LowWord(next());
    header.versionHigh = LowWord(next());
    header.versionLow = LowWord(next());
    header.platform = LowWord(next());
    header.print = LowWord(next());
    header.date = next();
}

std::string ImageVersionText(const FirmwareHeader& header) {
    return VersionText(header.versionHigh, header.versionLow, 2);
}

std::string ImageBootloaderText(const FirmwareHeader& header) {
    return VersionText(header.bootloader, header.bootloaderVersion);
}

} // namespace klx
