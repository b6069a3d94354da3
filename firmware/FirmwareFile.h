#pragma once
// Header of a firmware image and the reader of the eight header lines of a firmware file.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace klx {

// The header is the first eight lines of a firmware file.
inline constexpr int kHeaderLineCount = 8;

struct FirmwareHeader {
    uint16_t loggerClass = 0;
    uint16_t versionHigh = 0;
    uint16_t versionLow = 0;
    uint16_t platform = 0;
    uint16_t print = 0;
    std::string date;
    uint16_t bootloader = 0;
    uint16_t bootloaderVersion = 0;
    bool operator==(const FirmwareHeader&) const = default;
};

// A header value that is no integer; the message names the text.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file could not be read.
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value := text behind the first "=" when the text before it equals key exactly, else empty.
void ParseKeyValue(const std::string& line, const std::string& key, std::string& value);

// Reads exactly eight lines (missing lines read as empty) and stores the fields one after
// another; raises ConvertError or FileReadError with the fields before the failing one stored.
void ReadFirmwareHeader(std::istream& file, FirmwareHeader& header);

// The image's own version, the minor in two digits: "1.08".
std::string ImageVersionText(const FirmwareHeader& header);
// The bootloader the image is for, its "bootloader" and "bootloader version" values as they
// stand: "2.0".
std::string ImageBootloaderText(const FirmwareHeader& header);

// The platform's text-to-integer conversion: leading blanks, optional sign, decimal digits or
// hexadecimal behind "$" or "0x"; anything else raises ConvertError naming the text.
int32_t StrToInt(const std::string& text);

} // namespace klx
