#include "firmware/FirmwareCheck.h"

#include "protocol/BootloaderGenerations.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace klx {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kEndRecord = ":00000001FF";
constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeEnd = 0x01;
// The bootloader writes flash in blocks of this size and echoes nothing else.
constexpr uint32_t kDataRecordBytes = 64;
// Count, two address bytes, type and checksum: the hex digits of an empty record.
constexpr size_t kRecordFrameDigits = 10;
// Longer text in a message is cut; the line number is what leads to it.
constexpr size_t kMaxShownText = 40;

// Lines as the loader splits them: LF ends a line, a CR right before it is part of the line
// end, the last line needs no LF, and a final LF opens no further line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool Next(std::string_view& line) {
        if (position_ >= text_.size())
            return false;
        size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos)
            end = text_.size();
        line = text_.substr(position_, end - position_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        position_ = end + 1;
        ++number_;
        return true;
    }

    int32_t Number() const { return number_; }

private:
    std::string_view text_;
    size_t position_ = 0;
    int32_t number_ = 0;
};

std::string HexByte(uint32_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0x0F], digits[value & 0x0F]};
}

// Bytes that would not show in a message, or would upset a terminal, appear as \xNN.
std::string Visible(std::string_view text) {
    std::string shown;
    for (size_t i = 0; i < text.size() && i < kMaxShownText; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F)
            shown += static_cast<char>(c);
        else
            shown += "\\x" + HexByte(c);
    }
    if (text.size() > kMaxShownText)
        shown += "...";
    return shown;
}

std::string Quoted(std::string_view text) {
    return "\"" + Visible(text) + "\"";
}

std::string CharacterName(char c) {
    switch (c) {
    case '\0':
        return "NUL";
    case '\t':
        return "TAB";
    case '\r':
        return "CR";
    case ' ':
        return "a space";
    default:
        break;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F)
        return Quoted(std::string_view(&c, 1));
    return "byte 0x" + HexByte(u);
}

// Only upper case: the bootloader compares its echo of a record with the line sent, and its
// echo is upper case.
int UpperHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Byte index of a record line whose digits are already known to be valid.
uint8_t RecordByte(std::string_view line, size_t index) {
    return static_cast<uint8_t>(UpperHexDigit(line[1 + 2 * index]) * 16 +
                                UpperHexDigit(line[2 + 2 * index]));
}

std::string RecordTypeName(uint8_t type) {
    switch (type) {
    case 0x02:
        return " (extended segment address)";
    case 0x03:
        return " (start segment address)";
    case 0x04:
        return " (extended linear address)";
    case 0x05:
        return " (start linear address)";
    default:
        return "";
    }
}

// "2 or 3": the values the generations take, each once.
std::string ImageBootloaderChoices() {
    std::vector<uint16_t> values;
    for (const BootloaderGeneration& generation : kBootloaderGenerations)
        if (std::find(values.begin(), values.end(), generation.imageBootloader) == values.end())
            values.push_back(generation.imageBootloader);
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += i + 1 == values.size() ? " or " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

// C0 controls and DEL; bytes from 0x80 on are text in some encoding and pass.
bool IsControlByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

std::optional<std::string> CheckHeaderValue(const HeaderKey& key, std::string_view value,
                                            size_t valueColumn) {
    const std::string name(key.name);
    if (key.kind == HeaderValueKind::Text) {
        // The text is shown in tables and reports: a NUL would end them early, an escape
        // sequence would take over the terminal.
        const auto control = std::find_if(value.begin(), value.end(), IsControlByte);
        if (control == value.end())
            return std::nullopt;
        const size_t column = valueColumn + static_cast<size_t>(control - value.begin());
        return name + " holds " + CharacterName(*control) + " in column " + std::to_string(column) +
               "; header values must be printable";
    }
    if (key.kind == HeaderValueKind::Bootloader) {
        if (ImageBootloaderValue(value))
            return std::nullopt;
        return name + " " + Quoted(value) + " must be " + ImageBootloaderChoices();
    }
    int32_t number;
    try {
        number = StrToInt(std::string(value));
    } catch (const ConvertError&) {
        return name + " " + Quoted(value) + " is not an integer";
    }
    const int32_t highest = key.kind == HeaderValueKind::Byte ? 0xFF : 0xFFFF;
    if (number < 0 || number > highest)
        return name + " " + Visible(value) + " is out of range (0 to " + std::to_string(highest) +
               ")";
    return std::nullopt;
}

std::optional<std::string> CheckHeaderLine(const HeaderKey& key, std::string_view line) {
    const std::optional<std::string_view> value = HeaderValue(line, key.name);
    if (!value) {
        const std::string expected = "expected \"" + std::string(key.name) + "=\", found ";
        return expected + (line.empty() ? "an empty line" : Quoted(line));
    }
    return CheckHeaderValue(key, *value, key.name.size() + 2);
}

// Everything a record line can get wrong by itself; type is set when nothing is.
std::optional<std::string> CheckRecordLine(std::string_view line, uint8_t& type) {
    if (line.front() != ':') {
        if (line.find('=') != std::string_view::npos)
            return "header line among the records: " + Quoted(line);
        return "a record line starts with \":\", found " + CharacterName(line.front());
    }
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (UpperHexDigit(c) >= 0)
            continue;
        const std::string column = std::to_string(i + 1);
        if (c >= 'a' && c <= 'f')
            return "lower-case hex digit " + CharacterName(c) + " in column " + column +
                   "; record lines need upper-case digits";
        return CharacterName(c) + " in column " + column + " is no hex digit";
    }
    const size_t digits = line.size() - 1;
    if (digits < kRecordFrameDigits)
        return "record too short: " + std::to_string(digits) + " hex digits, at least " +
               std::to_string(kRecordFrameDigits) + " needed";
    if (digits % 2 != 0)
        return "odd number of hex digits (" + std::to_string(digits) + ")";
    const uint32_t count = RecordByte(line, 0);
    const size_t expected = 1 + kRecordFrameDigits + 2 * count;
    if (line.size() != expected)
        return "a record of " + std::to_string(count) + " bytes has " + std::to_string(expected) +
               " characters, the line has " + std::to_string(line.size());
    uint8_t sum = 0;
    for (size_t k = 0; k < count + 4; ++k)
        sum = static_cast<uint8_t>(sum + RecordByte(line, k));
    const uint8_t computed = static_cast<uint8_t>(0 - sum);
    const uint8_t stored = RecordByte(line, count + 4);
    if (computed != stored)
        return "checksum is " + HexByte(computed) + ", the record says " + HexByte(stored);

    type = RecordByte(line, 3);
    if (type == kTypeData) {
        // Shorter records would be passed over while programming, leaving a gap in flash.
        if (count != kDataRecordBytes)
            return "data record of " + std::to_string(count) + " bytes; the bootloader takes " +
                   std::to_string(kDataRecordBytes) + "-byte records only";
        return std::nullopt;
    }
    if (type == kTypeEnd) {
        // The programming step recognises the end by this exact text only.
        if (line != kEndRecord)
            return "end record must read \"" + std::string(kEndRecord) + "\", found " +
                   Quoted(line);
        return std::nullopt;
    }
    return "record type " + HexByte(type) + RecordTypeName(type) +
           " is not supported; the file may hold only data (00) and end (01) records";
}

// A file saved with CR alone at the line ends reads as one long line; saying so points at the
// editor's setting instead of at a value that looks garbled. In a header line any CR is taken
// for one; among the records only a CR before the ":" of another record is.
bool HasCrLineEnd(std::string_view line, bool header) {
    const size_t cr = line.find('\r');
    if (cr == std::string_view::npos)
        return false;
    return header || (cr + 1 < line.size() && line[cr + 1] == ':');
}

constexpr const char* kCrLineEnd =
    "the line ends with CR alone (old Mac line ends); lines must end with LF or CR LF";

FirmwareFileProblem Problem(int32_t line, std::string what) {
    return FirmwareFileProblem{line, std::move(what)};
}

} // namespace

std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view key) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.substr(0, equals) != key)
        return std::nullopt;
    return line.substr(equals + 1);
}

std::optional<uint16_t> ImageBootloaderValue(std::string_view text) {
    for (const BootloaderGeneration& generation : kBootloaderGenerations)
        if (text == std::to_string(generation.imageBootloader))
            return generation.imageBootloader;
    return std::nullopt;
}

std::string_view SkipByteOrderMark(std::string_view text) {
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::optional<FirmwareFileProblem> CheckFirmwareText(std::string_view text) {
    text = SkipByteOrderMark(text);
    if (text.empty())
        return Problem(0, "the file is empty");

    LineReader lines(text);
    std::string_view line;
    for (const HeaderKey& key : kHeaderKeys) {
        if (!lines.Next(line))
            return Problem(lines.Number() + 1, "expected \"" + std::string(key.name) +
                                                   "=\", found the end of the file");
        if (HasCrLineEnd(line, true))
            return Problem(lines.Number(), kCrLineEnd);
        if (std::optional<std::string> what = CheckHeaderLine(key, line))
            return Problem(lines.Number(), std::move(*what));
    }

    int32_t dataRecords = 0;
    int32_t lastRecordLine = 0;
    int32_t endRecordLine = 0;
    // An empty line is only wrong when a record follows it; empty lines at the end are the
    // editor's, not damage.
    int32_t pendingBlankLine = 0;
    while (lines.Next(line)) {
        const int32_t number = lines.Number();
        if (line.empty()) {
            if (pendingBlankLine == 0)
                pendingBlankLine = number;
            continue;
        }
        if (endRecordLine != 0) {
            const std::string first = std::to_string(endRecordLine);
            if (line == kEndRecord)
                return Problem(number, "second end record; the first is on line " + first);
            return Problem(number,
                           "nothing but empty lines may follow the end record on line " + first);
        }
        if (pendingBlankLine != 0)
            return Problem(pendingBlankLine, "blank line among the records");
        if (HasCrLineEnd(line, false))
            return Problem(number, kCrLineEnd);
        uint8_t type = 0;
        if (std::optional<std::string> what = CheckRecordLine(line, type))
            return Problem(number, std::move(*what));
        if (type == kTypeEnd)
            endRecordLine = number;
        else
            ++dataRecords;
        lastRecordLine = number;
    }

    if (dataRecords == 0)
        return Problem(0, "the file has no data records");
    if (endRecordLine == 0)
        return Problem(0, "the file has no end record; the last record is on line " +
                              std::to_string(lastRecordLine));
    return std::nullopt;
}

std::string DescribeProblem(const FirmwareFileProblem& problem) {
    if (problem.line <= 0)
        return problem.what;
    return "line " + std::to_string(problem.line) + ": " + problem.what;
}

} // namespace klx
