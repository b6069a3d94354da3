#include "firmware/Catalogue.h"

#include "firmware/BuiltInImages.h"
#include "firmware/DeviceTables.h"
#include "firmware/FileText.h"

#include <istream>
#include <streambuf>
#include <utility>

namespace klx {

std::atomic<int32_t> SelectedFirmware{-1};
TBl3FileHeader LoadedHeader;
std::vector<std::string> LoadedFirmware;

namespace {

constexpr int32_t LAST_SLOT = 6;

// Lets the header reader work on text already in memory without copying it.
class TTextBuffer : public std::streambuf {
public:
    explicit TTextBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

void ReadHeaderFromText(const std::string& text, TBl3FileHeader& header) {
    TTextBuffer buffer(text);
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

bool LineAt(std::span<const std::string_view> lines, int32_t index, std::string& text) {
    if (index < 0 || static_cast<size_t>(index) >= lines.size())
        return false;
    text.assign(lines[static_cast<size_t>(index)]);
    return true;
}

bool LineAt(const std::vector<std::string>& lines, int32_t index, std::string& text) {
    if (index < 0 || static_cast<size_t>(index) >= lines.size())
        return false;
    text = lines[static_cast<size_t>(index)];
    return true;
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

bool FirmwareAccess(int32_t slot, int32_t operation, int32_t index, TBl3FileHeader& header,
                    int32_t& lastLine, std::string& text) {
    header.klx_class = CODE_UNKNOWN;
    header.klx_platform = CODE_UNKNOWN;
    header.klx_print = CODE_UNKNOWN;
    lastLine = 0;
    text.clear();
    if (slot < 0 || slot > LAST_SLOT)
        return false;

    if (slot == 0) {
        switch (operation) {
        case FW_HEADER:
            header = LoadedHeader;
            return true;
        case FW_LAST_LINE:
            lastLine = static_cast<int32_t>(LoadedFirmware.size()) - 1;
            return true;
        case FW_LINE:
            return LineAt(LoadedFirmware, index, text);
        default:
            return false;
        }
    }

    const TBuiltInImage& image = BuiltInImages()[static_cast<size_t>(slot - 1)];
    switch (operation) {
    case FW_HEADER:
        header = image.Header();
        return true;
    case FW_LAST_LINE:
        lastLine = static_cast<int32_t>(image.Lines.size()) - 1;
        return true;
    case FW_LINE:
        return LineAt(image.Lines, index, text);
    default:
        return false;
    }
}

TBl3FileHeader GetFirmwareHeader(int32_t slot) {
    TBl3FileHeader header;
    int32_t lastLine;
    std::string text;
    FirmwareAccess(slot, FW_HEADER, 0, header, lastLine, text);
    return header;
}

int32_t GetFirmwareLastLine(int32_t slot) {
    TBl3FileHeader header;
    int32_t lastLine;
    std::string text;
    FirmwareAccess(slot, FW_LAST_LINE, 0, header, lastLine, text);
    return lastLine;
}

int32_t GetSelectedLastLine() {
    return GetFirmwareLastLine(SelectedFirmware.load());
}

std::string GetSelectedLine(int32_t index) {
    TBl3FileHeader header;
    int32_t lastLine;
    std::string text;
    FirmwareAccess(SelectedFirmware.load(), FW_LINE, index, header, lastLine, text);
    return text;
}

int32_t BuiltInFirmwareCount() {
    return static_cast<int32_t>(BuiltInImages().size());
}

bool LoadFirmwareFile(const std::string& fileName, std::string* error) {
    SelectedFirmware = -1;
    LoadedFirmware.clear();
    try {
        const std::string text = ReadFileText(fileName);
        try {
            ReadHeaderFromText(text, LoadedHeader);
        } catch (const EConvertError& e) {
            if (text.empty())
                throw EConvertError("\"" + fileName + "\" is empty");
            throw EConvertError("Invalid header in \"" + fileName + "\": " + e.what());
        }
        std::vector<std::string> lines = SplitLines(text);
        // Header lines, and anything else carrying "=", are no record lines.
        std::erase_if(lines,
                      [](const std::string& line) { return line.find('=') != std::string::npos; });
        LoadedFirmware = std::move(lines);
    } catch (const std::exception& e) {
        SetReason(error, e.what());
        return false;
    } catch (...) {
        SetReason(error, "The firmware file cannot be loaded");
        return false;
    }
    SelectedFirmware = 0;
    return true;
}

void LoadFirmwareHeader(const std::string& fileName) {
    const std::string text = ReadFileText(fileName);
    ReadHeaderFromText(text, LoadedHeader);
    SelectedFirmware = 0;
}

void ResetCatalogue() {
    SelectedFirmware = -1;
    LoadedHeader = TBl3FileHeader{};
    LoadedFirmware.clear();
    LoadedFirmware.shrink_to_fit();
}

} // namespace klx
