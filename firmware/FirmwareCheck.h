#pragma once
// Whole-file check of a firmware file before anything of it is used: a file that passes can be
// streamed to the bootloader record by record without a record being skipped or refused midway.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klx {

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
