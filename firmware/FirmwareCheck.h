#pragma once
// Whole-file check of a firmware file before anything of it is used: a file that passes can be
// streamed to the bootloader record by record without a record being skipped or refused midway.

#include "firmware/FirmwareFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klx {

// What a header line may hold behind its key.
enum class HeaderValueKind {
    Bootloader, // the "bootloader" value of a bootloader generation, exactly as written
    Word,       // an integer from 0 to 65535
    Byte,       // an integer from 0 to 255
    Text,       // printable text: no C0 control character and no DEL; bytes from 0x80 on pass
};

struct HeaderKey {
    std::string_view name;
    HeaderValueKind kind;
};

// The header lines in the order the file gives them; the header reader takes the values by
// position, not by name.
inline constexpr std::array<HeaderKey, kHeaderLineCount> kHeaderKeys = {{
    {"bootloader", HeaderValueKind::Bootloader},
    {"bootloader version", HeaderValueKind::Word},
    {"class", HeaderValueKind::Word},
    {"versionH", HeaderValueKind::Byte},
    {"versionL", HeaderValueKind::Byte},
    {"platform", HeaderValueKind::Word},
    {"print", HeaderValueKind::Word},
    {"date", HeaderValueKind::Text},
}};

// The text behind the first "=" when the text before it is key exactly; nothing otherwise.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view key);

// The number a "bootloader" value stands for when it is one a bootloader generation takes,
// written as the file writes it ("2", not " 2" or "02"); nothing otherwise.
std::optional<uint16_t> ImageBootloaderValue(std::string_view text);

// A reason to refuse a firmware file: the line as an editor shows it (1-based; 0 when the
// problem is the file as a whole) and what is wrong.
struct FirmwareFileProblem {
    int32_t line = 0;
    std::string what;
    bool operator==(const FirmwareFileProblem&) const = default;
};

// The text behind a leading UTF-8 byte-order mark, or the whole text when there is none.
std::string_view SkipByteOrderMark(std::string_view text);

// Nothing when the file may be loaded, else the first problem from the top of the file.
// Lines end at LF, a CR before the LF belongs to the line end, and a leading byte-order mark
// is ignored; the text is not changed or kept.
std::optional<FirmwareFileProblem> CheckFirmwareText(std::string_view text);

// "line 294: checksum is 3E, the record says 3F", or only the reason for line 0.
std::string DescribeProblem(const FirmwareFileProblem& problem);

} // namespace klx
