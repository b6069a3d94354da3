#include "firmware/Catalogue.h"

#include "firmware/BuiltInImages.h"
#include "firmware/DeviceTables.h"
#include "firmware/FileText.h"
#include "firmware/FirmwareCheck.h"

#include <istream>
#include <streambuf>
#include <utility>

namespace klx {

namespace {

// Lets the header reader work on text already in memory without copying it.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

void ReadHeaderFromText(const std::string& text, FirmwareHeader& header) {
    TextBuffer buffer(text);
    std::istream stream(&buffer);
    ReadFirmwareHeader(stream, header);
}

// One entry per line: LF ends a line, a CR before it is dropped, and a final line without LF
// still counts, while a final LF opens no further empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t length = end - start;
        if (length > 0 && text[start + length - 1] == '\r')
            --length;
        lines.emplace_back(text, start, length);
        start = end + 1;
    }
    return lines;
}

bool IsSlot(int32_t slot) {
    return slot >= 0 && slot <= kLastSlot;
}

const BuiltInImage& BuiltInOfSlot(int32_t slot) {
    return BuiltInImages()[static_cast<size_t>(slot - 1)];
}

template <typename Lines> std::string LineAt(const Lines& lines, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= lines.size())
        return {};
    return std::string(lines[static_cast<size_t>(index)]);
}

// The reason is a courtesy to the caller; failing to store it must not turn into an exception.
void SetReason(std::string* error, const char* reason) noexcept {
    if (!error)
        return;
    try {
        *error = reason;
    } catch (...) {
        error->clear();
    }
}

} // namespace

Catalogue::Catalogue(FirmwareImage loadedFile) : loadedFile_(std::move(loadedFile)) {}

FirmwareHeader Catalogue::Header(int32_t slot) const {
    if (!IsSlot(slot)) {
        FirmwareHeader none;
        none.loggerClass = kCodeUnknown;
        none.platform = kCodeUnknown;
        none.print = kCodeUnknown;
        return none;
    }
    return slot == 0 ? loadedFile_.header : BuiltInOfSlot(slot).Header();
}

int32_t Catalogue::LastLine(int32_t slot) const {
    if (!IsSlot(slot))
        return 0;
    const size_t count = slot == 0 ? loadedFile_.lines.size() : BuiltInOfSlot(slot).lines.size();
    return static_cast<int32_t>(count) - 1;
}

std::string Catalogue::Line(int32_t slot, int32_t index) const {
    if (!IsSlot(slot))
        return {};
    return slot == 0 ? LineAt(loadedFile_.lines, index) : LineAt(BuiltInOfSlot(slot).lines, index);
}

int32_t Catalogue::BuiltInCount() {
    return static_cast<int32_t>(BuiltInImages().size());
}

namespace {

// The text of a firmware file that passed the whole-file check, without its byte-order mark;
// raises FileReadError when it cannot be read and ConvertError naming the line when it is
// refused.
std::string ReadCheckedFirmwareText(const std::string& fileName) {
    const std::string text = ReadFileText(fileName);
    if (const auto problem = CheckFirmwareText(text))
        throw ConvertError(DescribeProblem(*problem));
    return std::string(SkipByteOrderMark(text));
}

} // namespace

bool LoadFirmwareFile(const std::string& fileName, FirmwareImage& image, std::string* error) {
    image.lines.clear();
    try {
        const std::string text = ReadCheckedFirmwareText(fileName);
        ReadHeaderFromText(text, image.header);
        // The check has made sure: eight header lines, then the records up to the end record,
        // then at most empty lines.
        std::vector<std::string> lines = SplitLines(text);
        lines.erase(lines.begin(), lines.begin() + kHeaderLineCount);
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        image.lines = std::move(lines);
    } catch (const std::exception& e) {
        SetReason(error, e.what());
        return false;
    } catch (...) {
        SetReason(error, "The firmware file cannot be loaded");
        return false;
    }
    return true;
}

void LoadFirmwareHeader(const std::string& fileName, FirmwareHeader& header) {
    ReadHeaderFromText(ReadCheckedFirmwareText(fileName), header);
}

} // namespace klx
