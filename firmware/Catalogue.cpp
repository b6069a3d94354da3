#include "firmware/Catalogue.h"

#include "firmware/BuiltInImages.h"
#include "firmware/DeviceTables.h"
#include "firmware/FileText.h"
#include "firmware/FirmwareCheck.h"

#include <filesystem>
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

std::string Catalogue::Sha256(int32_t slot) const {
    if (!IsSlot(slot) || LastLine(slot) < 0)
        return {};
    return slot == 0 ? loadedFile_.sha256 : ImageSha256(BuiltInOfSlot(slot).lines);
}

std::optional<SignatureInfo> Catalogue::Signature(int32_t slot) const {
    if (slot != 0)
        return std::nullopt;
    return loadedFile_.signature;
}

namespace {

// The text of a firmware file that passed the whole-file check, without its byte-order mark;
// raises FileReadError when it cannot be read and ConvertError naming the line when it is
// refused.
std::string CheckedFirmwareText(const std::string& text) {
    if (const auto problem = CheckFirmwareText(text))
        throw ConvertError(DescribeProblem(*problem));
    return std::string(SkipByteOrderMark(text));
}

std::string ReadCheckedFirmwareText(const std::string& fileName) {
    return CheckedFirmwareText(ReadFileText(fileName));
}

// What the signature beside fileName says of text, the file's bytes; raises SignatureError when
// it is refused or policy wants one that is missing, FileReadError when it cannot be read.
SignatureInfo CheckSignature(const std::string& fileName, const std::string& text,
                             const SignaturePolicy& policy) {
    namespace fs = std::filesystem;
    const std::string signatureFile = fileName + std::string(kSignatureSuffix);
    const auto unreadable = [&](const std::string& reason) {
        return FileReadError("cannot read the signature \"" + signatureFile + "\": " + reason);
    };
    // Whatever is there under the name, a dangling link too, is a signature that cannot be
    // read: only nothing at all makes a file unsigned.
    std::error_code ec;
    const fs::file_status entry = fs::symlink_status(fs::u8path(signatureFile), ec);
    if (ec && entry.type() != fs::file_type::not_found)
        throw unreadable(ec.message());
    if (entry.type() == fs::file_type::not_found) {
        if (policy.requireSigned)
            throw SignatureError("it is not signed (there is no \"" + signatureFile +
                                 "\") and only signed firmware files are allowed");
        return {};
    }
    const auto tooLarge = [&] {
        return unreadable("the file is too large for a signature file (more than " +
                          std::to_string(kMaxSignatureFileSize / 1024) + " KiB)");
    };
    const uintmax_t size = fs::file_size(fs::u8path(signatureFile), ec);
    if (!ec && size > kMaxSignatureFileSize)
        throw tooLarge();
    // The reason alone would read as if the firmware file itself could not be read.
    std::string signatureText;
    try {
        signatureText = ReadFileText(signatureFile);
    } catch (const FileReadError& e) {
        throw unreadable(e.what());
    }
    // It may have grown since its size was asked.
    if (signatureText.size() > kMaxSignatureFileSize)
        throw tooLarge();
    return VerifySignature(text, signatureText, signatureFile, ReadTrustedKeys(policy.keys));
}

} // namespace

bool LoadFirmwareFile(const std::string& fileName, FirmwareImage& image, std::string* error,
                      const SignaturePolicy& policy) {
    image.lines.clear();
    image.sha256.clear();
    image.signature = {};
    try {
        const std::string bytes = ReadFileText(fileName);
        image.signature = CheckSignature(fileName, bytes, policy);
        const std::string text = CheckedFirmwareText(bytes);
        ReadHeaderFromText(text, image.header);
        // The check has made sure: eight header lines, then the records up to the end record,
        // then at most empty lines.
        std::vector<std::string> lines = SplitLines(text);
        lines.erase(lines.begin(), lines.begin() + kHeaderLineCount);
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        image.sha256 = ImageSha256(lines);
        image.lines = std::move(lines);
        return true;
    } catch (const std::exception& e) {
        SetReason(error, e.what());
    } catch (...) {
        SetReason(error, "The firmware file cannot be loaded");
    }
    // A refused file leaves nothing to send and nothing to show of its origin.
    image.sha256.clear();
    image.signature = {};
    return false;
}

void LoadFirmwareHeader(const std::string& fileName, FirmwareHeader& header) {
    ReadHeaderFromText(ReadCheckedFirmwareText(fileName), header);
}

} // namespace klx
