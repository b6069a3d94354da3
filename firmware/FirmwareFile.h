#pragma once
// Header of a firmware image and the reader of the eight header lines of a firmware file.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

namespace klx {

struct TBl3FileHeader {
    uint16_t klx_class = 0;
    uint16_t klx_verH = 0;
    uint16_t klx_verL = 0;
    uint16_t klx_platform = 0;
    uint16_t klx_print = 0;
    std::string klx_date;
    uint16_t klx_bl = 0;
    uint16_t klx_bl_ver = 0;
    bool operator==(const TBl3FileHeader&) const = default;
};

// A header value that is no integer; the message names the text.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file could not be read.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value := text behind the first "=" when the text before it equals key exactly, else empty.
void ParseKeyValue(const std::string& line, const std::string& key, std::string& value);

// Reads exactly eight lines (missing lines read as empty) and stores the fields one after
// another; raises EConvertError or EInOutError with the fields before the failing one stored.
void ReadFirmwareHeader(std::istream& file, TBl3FileHeader& header);

// The platform's text-to-integer conversion: leading blanks, optional sign, decimal digits or
// hexadecimal behind "$" or "0x"; anything else raises EConvertError naming the text.
int32_t StrToInt(const std::string& text);

} // namespace klx
