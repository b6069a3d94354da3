#include "app/posix/IniUserSettings.h"

#include "app/ShownText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <utility>

// The window reads the same files through QSettings, and a technician may have written them
// with it, with an editor or with a script. Whatever the window makes of a file, the
// command-line tool has to make the same of it, or the two would disagree about the internal
// mode; so the reading below follows QSettings' own rules, odd ones included, rather than a
// tidier idea of the INI format. Text is handled in UTF-16 like QSettings does, so that escapes
// and invalid bytes come out the same.

namespace klx {

namespace {

using Text = std::u16string;

// UTF-8 bytes as UTF-16; a byte that starts no valid sequence becomes U+FFFD.
void AppendUtf16(std::string_view bytes, Text& out) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
}

Text FromUtf8(std::string_view bytes) {
    Text text;
    AppendUtf16(bytes, text);
    return text;
}

// UTF-16 as UTF-8; a lone surrogate becomes '?', as in QString::toStdString.
std::string ToUtf8(const Text& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            const bool paired = code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                                text[i + 1] <= 0xDFFF;
            if (!paired) {
                out += '?';
                continue;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        AppendUtf8(out, code);
    }
    return out;
}

bool StartsWith(const Text& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (text[i] != static_cast<unsigned char>(prefix[i]))
            return false;
    return true;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexDigitValue(char16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsAsciiBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsAsciiBlank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiBlank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The number of a %XX or %UXXXX key escape: hexadecimal, read the way QString::toUShort reads
// it (blanks around it, a '+' and a "0x" are let through).
std::optional<char16_t> EscapeNumber(const Text& digits) {
    size_t begin = 0;
    size_t end = digits.size();
    while (begin < end && IsAsciiBlank(digits[begin]))
        ++begin;
    while (end > begin && IsAsciiBlank(digits[end - 1]))
        --end;
    if (begin < end && digits[begin] == '+')
        ++begin;
    if (end - begin >= 2 && digits[begin] == '0' &&
        (digits[begin + 1] == 'x' || digits[begin + 1] == 'X'))
        begin += 2;
    if (begin == end)
        return std::nullopt;
    uint32_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const int digit = HexDigitValue(digits[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (value > 0xFFFF)
        return std::nullopt;
    return static_cast<char16_t>(value);
}

// A key or group name as written in the file: '\' separates groups, %XX and %UXXXX are
// characters; a '%' that starts no valid escape stands for itself.
Text UnescapeKey(std::string_view written) {
    const Text decoded = FromUtf8(written);
    Text key;
    size_t i = 0;
    while (i < decoded.size()) {
        const char16_t c = decoded[i];
        if (c == '\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c != '%' || i == decoded.size() - 1) {
            key += c;
            ++i;
            continue;
        }
        size_t first = i + 1;
        size_t count = 2;
        if (decoded[i + 1] == 'U') {
            ++first;
            count = 4;
        }
        std::optional<char16_t> escaped;
        if (first + count <= decoded.size())
            escaped = EscapeNumber(decoded.substr(first, count));
        if (!escaped) {
            key += u'%';
            ++i;
            continue;
        }
        key += *escaped;
        i = first + count;
    }
    return key;
}

// A value after its escapes and quotes: one text, or a list when it held an unquoted comma.
struct ValueParts {
    bool isList = false;
    Text text;
    std::vector<Text> list;
};

std::optional<char16_t> SimpleEscape(char c) {
    switch (c) {
    case 'a':
        return u'\a';
    case 'b':
        return u'\b';
    case 'f':
        return u'\f';
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    case 'v':
        return u'\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return static_cast<char16_t>(c);
    default:
        return std::nullopt;
    }
}

void ChopTrailingBlanks(Text& text, size_t limit) {
    while (text.size() > limit && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
}

// Blanks before a value and unquoted blanks after it go; C escapes (\n, \x41, \101 …), quotes
// and a backslash before a line break (the line goes on) are undone.
ValueParts UnescapeValue(std::string_view str) {
    enum class State { SkipBlanks, Normal, Hex, Octal, End };
    ValueParts parts;
    Text& text = parts.text;
    bool inQuotes = false;
    bool quoted = false;
    char16_t escaped = 0;
    size_t i = 0;
    State state = State::SkipBlanks;
    while (state != State::End) {
        switch (state) {
        case State::SkipBlanks:
            while (i < str.size() && (str[i] == ' ' || str[i] == '\t'))
                ++i;
            state = State::Normal;
            break;
        case State::Normal: {
            // Trailing blanks are cut back to here at most: an escape or a quote ends what can
            // be cut.
            size_t chopLimit = text.size();
            state = State::End;
            bool ranOut = true;
            while (i < str.size() && ranOut) {
                const char c = str[i];
                if (c == '\\') {
                    ++i;
                    if (i >= str.size()) {
                        ranOut = false;
                        break;
                    }
                    const char code = str[i++];
                    if (std::optional<char16_t> simple = SimpleEscape(code)) {
                        text += *simple;
                        state = State::Normal;
                        ranOut = false;
                    } else if (code == 'x') {
                        escaped = 0;
                        if (i >= str.size()) {
                            ranOut = false;
                        } else if (IsHexDigit(str[i])) {
                            state = State::Hex;
                            ranOut = false;
                        }
                    } else if (code >= '0' && code <= '7') {
                        escaped = static_cast<char16_t>(code - '0');
                        state = State::Octal;
                        ranOut = false;
                    } else if (code == '\n' || code == '\r') {
                        if (i < str.size() && (str[i] == '\n' || str[i] == '\r') && str[i] != code)
                            ++i;
                    }
                    chopLimit = text.size();
                } else if (c == '"') {
                    ++i;
                    quoted = true;
                    inQuotes = !inQuotes;
                    if (!inQuotes) {
                        state = State::SkipBlanks;
                        ranOut = false;
                    }
                } else if (c == ',' && !inQuotes) {
                    if (!quoted)
                        ChopTrailingBlanks(text, chopLimit);
                    parts.isList = true;
                    parts.list.push_back(std::move(text));
                    text.clear();
                    quoted = false;
                    ++i;
                    state = State::SkipBlanks;
                    ranOut = false;
                } else {
                    size_t j = i + 1;
                    while (j < str.size() && str[j] != '\\' && str[j] != '"' && str[j] != ',')
                        ++j;
                    AppendUtf16(str.substr(i, j - i), text);
                    i = j;
                }
            }
            if (ranOut && !quoted)
                ChopTrailingBlanks(text, chopLimit);
            break;
        }
        case State::Hex:
        case State::Octal: {
            const bool hex = state == State::Hex;
            while (i < str.size()) {
                const int digit = HexDigitValue(static_cast<unsigned char>(str[i]));
                if (digit < 0 || (!hex && digit > 7))
                    break;
                escaped = static_cast<char16_t>((escaped << (hex ? 4 : 3)) + digit);
                ++i;
            }
            text += escaped;
            state = i < str.size() ? State::Normal : State::End;
            break;
        }
        case State::End:
            break;
        }
    }
    if (parts.isList)
        parts.list.push_back(std::move(text));
    return parts;
}

// The number of arguments of "@Rect(1 2 3 4)" and its kind, split at blanks.
size_t ArgumentCount(const Text& text, size_t open) {
    size_t count = 0;
    for (size_t i = open + 1; i < text.size(); ++i)
        if (text[i] == ' ' || text[i] == ')')
            ++count;
    return count;
}

Text Inner(const Text& text, size_t prefixLength) {
    return text.substr(prefixLength, text.size() - prefixLength - 1);
}

// What the Qt programs get as text for a stored value. A list has no text (QSettings reads
// "a,b" as a list of two, and a list of more than one item converts to no text); @-forms are
// QSettings' typed values: @Invalid() is no value at all, @String and @ByteArray carry text,
// rectangles, sizes and points convert to no text, "@@" stands for a leading '@'.
std::optional<std::string> ValueText(const ValueParts& parts) {
    if (parts.isList)
        return std::string();
    const Text& text = parts.text;
    if (StartsWith(text, "@")) {
        if (text.back() == ')') {
            if (StartsWith(text, "@ByteArray(")) {
                std::string bytes;
                for (char16_t c : Inner(text, 11))
                    bytes += c <= 0xFF ? static_cast<char>(c) : '?';
                return ToUtf8(FromUtf8(bytes));
            }
            if (StartsWith(text, "@String("))
                return ToUtf8(Inner(text, 8));
            if (StartsWith(text, "@Variant(") || StartsWith(text, "@DateTime("))
                // Binary streamed values: none that holds a setting of this program.
                return std::nullopt;
            if ((StartsWith(text, "@Rect(") && ArgumentCount(text, 5) == 4) ||
                (StartsWith(text, "@Size(") && ArgumentCount(text, 5) == 2) ||
                (StartsWith(text, "@Point(") && ArgumentCount(text, 6) == 2))
                return std::string();
            if (text == u"@Invalid()")
                return std::nullopt;
        }
        if (StartsWith(text, "@@"))
            return ToUtf8(text.substr(1));
    }
    return ToUtf8(text);
}

constexpr bool IsLineBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool IsLineControl(char c) {
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

struct Line {
    size_t start = 0;
    size_t length = 0;
    std::optional<size_t> equals; // the first '=' outside quotes, from the start of the data
};

// The next line from pos on. A line break inside quotes or after a backslash does not end the
// line; a ';' outside quotes does, and a line that starts with ';' is skipped.
bool NextLine(std::string_view data, size_t& pos, Line& line) {
    bool inQuotes = false;
    line.equals.reset();
    size_t start = pos;
    while (start < data.size() && IsLineBlank(data[start]))
        ++start;
    size_t i = start;
    while (i < data.size()) {
        const char c = data[i];
        ++i;
        if (!IsLineControl(c))
            continue;
        if (c == '=') {
            if (!inQuotes && !line.equals)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size() &&
                    ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (i == start + 1) { // ';' starting the line: a comment
            while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                ++i;
            while (i < data.size() && IsLineBlank(data[i]))
                ++i;
            start = i;
        } else if (!inQuotes) {
            --i;
            break;
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// "[General]" in any case is the top level.
bool IsGeneralGroup(std::string_view name) {
    static constexpr std::string_view kGeneral = "general";
    if (name.size() != kGeneral.size())
        return false;
    for (size_t k = 0; k < name.size(); ++k)
        if ((name[k] | 0x20) != kGeneral[k])
            return false;
    return true;
}

// The name of the group a "[...]" line opens, trimmed.
std::string_view GroupName(std::string_view line) {
    const size_t close = line.find(']');
    return Trimmed(
        line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// The lines of each group, by name ("" for the top level, else the unescaped name and '/'); a
// group that appears twice is one group.
std::map<Text, std::string> SplitGroups(std::string_view data) {
    if (data.starts_with("\xEF\xBB\xBF"))
        data.remove_prefix(3);
    std::map<Text, std::string> groups;
    Text current;
    size_t currentStart = 0;
    size_t pos = 0;
    Line line;
    const auto flush = [&](size_t end) {
        std::string& lines = groups[current];
        if (!lines.empty())
            lines += '\n';
        lines += data.substr(currentStart, end - currentStart);
    };
    while (NextLine(data, pos, line)) {
        const std::string_view text = data.substr(line.start, line.length);
        if (!text.starts_with('['))
            continue;
        flush(line.start);
        const std::string_view name = GroupName(text);
        if (IsGeneralGroup(name)) {
            current.clear();
        } else {
            // "[%General]" is a group that is really called General.
            current = name.starts_with('%') && IsGeneralGroup(name.substr(1))
                          ? FromUtf8(name.substr(1))
                          : UnescapeKey(name);
            current += u'/';
        }
        currentStart = pos;
    }
    flush(data.size());
    return groups;
}

// A value that a file holds: its text, or nothing when it holds a value without text.
using Found = std::optional<std::optional<std::string>>;

// The value of key (full name) among the lines of one group whose name is prefix; the last
// assignment wins.
Found GroupValue(std::string_view lines, const Text& prefix, const Text& key) {
    Found value;
    size_t pos = 0;
    Line line;
    while (NextLine(lines, pos, line)) {
        if (!line.equals)
            continue;
        const size_t equals = *line.equals - line.start;
        const std::string_view text = lines.substr(line.start, line.length);
        if (prefix + UnescapeKey(Trimmed(text.substr(0, equals))) == key)
            value = ValueText(UnescapeValue(text.substr(equals + 1)));
    }
    return value;
}

// Slashes at the ends go, runs of them become one.
Text NormalizedKey(const Text& key) {
    Text normal;
    for (char16_t c : key) {
        if (c == '/' && (normal.empty() || normal.back() == '/'))
            continue;
        normal += c;
    }
    if (!normal.empty() && normal.back() == '/')
        normal.pop_back();
    return normal;
}

Found FindValue(std::string_view text, std::string_view key) {
    const Text wanted = NormalizedKey(FromUtf8(key));
    if (wanted.empty())
        return Found();
    const std::map<Text, std::string> groups = SplitGroups(text);
    // Only one group is read for a key, as QSettings does: the top level for a key without a
    // slash, otherwise the last group (in name order) whose name the key begins with.
    auto group = groups.end();
    if (wanted.find(u'/') == Text::npos) {
        group = groups.find(Text());
    } else {
        auto after = groups.upper_bound(wanted);
        if (after != groups.begin()) {
            --after;
            if (!after->first.empty() && wanted.starts_with(after->first))
                group = after;
        }
    }
    if (group == groups.end())
        return Found();
    return GroupValue(group->second, group->first, wanted);
}

// A value as QSettings writes a text: quoted where a plain one would be read otherwise, a leading
// '@' doubled. Nothing for text with control characters, which this writer does not escape, or
// bytes that are no UTF-8.
std::optional<std::string> WrittenValue(std::string_view value) {
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    // Bytes that are no UTF-8 would read back as U+FFFD.
    if (ToUtf8(FromUtf8(value)) != value)
        return std::nullopt;
    std::string text = value.starts_with('@') ? "@" + std::string(value) : std::string(value);
    const bool quoted = text.empty() ? false
                                     : text.front() == ' ' || text.back() == ' ' ||
                                           text.find_first_of(";,=\"\\") != std::string::npos;
    if (!quoted)
        return text;
    std::string escaped = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped + "\"";
}

bool IsPlainKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// The end of a line with the line break that follows it.
size_t PastLineBreak(std::string_view data, size_t end) {
    if (end < data.size() && data[end] == '\r')
        ++end;
    if (end < data.size() && data[end] == '\n')
        ++end;
    return end;
}

// A link's target, followed link by link (a relative one from the link's folder), also when it
// does not exist yet: a new file then appears where the link points.
std::optional<std::filesystem::path> LinkTarget(std::filesystem::path path, std::error_code& ec) {
    namespace fs = std::filesystem;
    // As many links as the system itself follows before it gives up (ELOOP).
    for (int hops = 0; hops < 40; ++hops) {
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec && status.type() != fs::file_type::not_found)
            return std::nullopt;
        ec.clear();
        if (status.type() != fs::file_type::symlink)
            return path;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            return std::nullopt;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return std::nullopt;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now, so that a failing close is seen.
    bool Close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::error_code LastError() {
    return {errno, std::generic_category()};
}

std::error_code WriteAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        done += static_cast<size_t>(n);
    }
    return {};
}

// The file's own inode rewritten: for a file shared through hard links, owned by another user
// or in a folder this user may not write, which a rename would replace by a copy of its own.
std::error_code RewriteInPlace(const std::string& path, std::string_view text) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (file.Get() < 0)
        return LastError();
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return LastError();
    if (!S_ISREG(info.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    if (std::error_code ec = WriteAll(file.Get(), text))
        return ec;
    if (::ftruncate(file.Get(), static_cast<off_t>(text.size())) != 0 || ::fsync(file.Get()) != 0)
        return LastError();
    return file.Close() ? std::error_code() : LastError();
}

// A new file beside path, made by this call alone (O_EXCL), with the mode a new file gets.
std::optional<std::string> MakeTemporary(const std::string& path, int& fd) {
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string name =
            path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() & 0xFFFFFF);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0)
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// Written beside the file and renamed over it, so that a reader never sees half a file; mode:
// the existing file's permissions, or nothing for a new file (it keeps what the umask gives).
std::error_code ReplaceAtOnce(const std::string& path, std::string_view text,
                              std::optional<mode_t> mode) {
    int fd = -1;
    const std::optional<std::string> temporary = MakeTemporary(path, fd);
    if (!temporary)
        return LastError();
    Descriptor file(fd);
    std::error_code ec;
    if (mode && ::fchmod(file.Get(), *mode) != 0)
        ec = LastError();
    if (!ec)
        ec = WriteAll(file.Get(), text);
    if (!ec && ::fsync(file.Get()) != 0)
        ec = LastError();
    if (!ec && !file.Close())
        ec = LastError();
    if (!ec && ::rename(temporary->c_str(), path.c_str()) != 0)
        ec = LastError();
    if (ec)
        ::unlink(temporary->c_str());
    return ec;
}

} // namespace

std::optional<std::string> ReadSettingsFile(const std::string& path, std::error_code& error) {
    error.clear();
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        // Nothing there is no file; anything else keeps a file that is there from being read.
        if (errno != ENOENT && errno != ENOTDIR)
            error = LastError();
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        error = LastError();
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = LastError();
            return std::nullopt;
        }
        if (got == 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > kMaxSettingsFileSize) {
            error = std::make_error_code(std::errc::file_too_large);
            return std::nullopt;
        }
    }
}

std::error_code WriteSettingsFile(const std::string& path, std::string_view text) {
    std::error_code ec;
    const std::optional<std::filesystem::path> target = LinkTarget(path, ec);
    if (!target)
        return ec;
    const std::string file = target->string();
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return LastError();
        const std::filesystem::path folder = target->parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        if (ec)
            return ec;
        return ReplaceAtOnce(file, text, std::nullopt);
    }
    if (!S_ISREG(info.st_mode))
        return std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                          : std::errc::invalid_argument);
    // A file this user may not write stays as it is; its mode is not this program's to change.
    if (::access(file.c_str(), W_OK) != 0)
        return LastError();
    const std::string folder = target->parent_path().empty() ? "." : target->parent_path().string();
    const bool replaceable =
        info.st_uid == ::geteuid() && info.st_nlink == 1 && ::access(folder.c_str(), W_OK) == 0;
    if (!replaceable)
        return RewriteInPlace(file, text);
    return ReplaceAtOnce(file, text, info.st_mode & 07777);
}

XdgEnvironment CurrentXdgEnvironment() {
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    return {variable("HOME"), variable("XDG_CONFIG_HOME"), variable("XDG_CONFIG_DIRS")};
}

std::vector<std::string> SettingsFiles(const XdgEnvironment& env, std::string_view organization,
                                       std::string_view application) {
    const std::string appFile =
        std::string(organization) + "/" + std::string(application) + ".conf";
    const std::string orgFile = std::string(organization) + ".conf";

    std::string userDir = env.configHome.value_or("");
    if (userDir.empty()) {
        std::string home = env.home.value_or("");
        if (home.empty())
            home = "/";
        userDir = home + "/.config";
    }

    // Every entry counts, empty and relative ones too: an empty one is the root folder.
    std::vector<std::string> systemDirs;
    const std::string dirs = env.configDirs.value_or("");
    if (dirs.empty()) {
        systemDirs.push_back("/etc/xdg");
    } else {
        size_t begin = 0;
        for (;;) {
            const size_t colon = dirs.find(':', begin);
            systemDirs.push_back(dirs.substr(begin, colon - begin));
            if (colon == std::string::npos)
                break;
            begin = colon + 1;
        }
    }

    std::vector<std::string> files = {userDir + "/" + appFile, userDir + "/" + orgFile};
    for (const std::string& dir : systemDirs)
        files.push_back(dir + "/" + appFile);
    for (const std::string& dir : systemDirs)
        files.push_back(dir + "/" + orgFile);
    return files;
}

std::optional<std::string> IniValue(std::string_view text, std::string_view key) {
    return FindValue(text, key).value_or(std::nullopt);
}

namespace {

// IniWithValue before its check.
std::optional<std::string> TextWithValue(std::string_view text, std::string_view key,
                                         std::string_view value) {
    const std::optional<std::string> written = WrittenValue(value);
    if (!written || !IsPlainKey(key))
        return std::nullopt;
    const std::string line = std::string(key) + "=" + *written;
    const Text wanted = FromUtf8(key);
    const size_t bodyStart = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;

    // The lines that set the key at the top level go; the first one's place takes the new one.
    std::vector<std::pair<size_t, size_t>> found;
    std::optional<size_t> afterGeneral;
    bool topLevel = true;
    size_t pos = bodyStart;
    Line l;
    while (NextLine(text, pos, l)) {
        const std::string_view content = text.substr(l.start, l.length);
        if (content.starts_with('[')) {
            topLevel = IsGeneralGroup(GroupName(content));
            if (topLevel && !afterGeneral)
                afterGeneral = PastLineBreak(text, l.start + l.length);
            continue;
        }
        if (!topLevel || !l.equals)
            continue;
        const size_t equals = *l.equals - l.start;
        if (UnescapeKey(Trimmed(content.substr(0, equals))) == wanted)
            found.emplace_back(l.start, PastLineBreak(text, l.start + l.length));
    }

    std::string out;
    if (found.empty()) {
        if (afterGeneral) {
            out = std::string(text.substr(0, *afterGeneral));
            if (!out.empty() && out.back() != '\n')
                out += '\n';
            out += line + "\n" + std::string(text.substr(*afterGeneral));
        } else {
            // QSettings puts the top level first, under [General].
            out = std::string(text.substr(0, bodyStart)) + "[General]\n" + line + "\n";
            if (text.size() > bodyStart)
                out += "\n" + std::string(text.substr(bodyStart));
        }
        return out;
    }
    size_t kept = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        out += text.substr(kept, found[i].first - kept);
        if (i == 0)
            out += line + "\n";
        kept = found[i].second;
    }
    out += text.substr(kept);
    return out;
}

} // namespace

std::optional<std::string> IniWithValue(std::string_view text, std::string_view key,
                                        std::string_view value) {
    std::optional<std::string> out = TextWithValue(text, key, value);
    // A file whose lines run into each other (a quote never closed, a line that ends in a
    // backslash) may swallow the new line: such a file is left as it is rather than made worse.
    if (out && FindValue(*out, key) != Found(std::string(value)))
        return std::nullopt;
    return out;
}

std::error_code IniUserSettings::SetValue(const std::string& key, const std::string& value) {
    if (files_.empty())
        return std::make_error_code(std::errc::operation_not_supported);
    const std::string& path = files_.front();
    std::error_code ec;
    const std::string text = ReadSettingsFile(path, ec).value_or("");
    // A file that is there but cannot be read is not overwritten with what little is known.
    if (ec)
        return ec;
    const std::optional<std::string> changed = IniWithValue(text, key, value);
    if (!changed)
        return std::make_error_code(std::errc::invalid_argument);
    return WriteSettingsFile(path, *changed);
}

// The first file that holds the key answers, also with a value without text (@Invalid()): the
// files after it are not asked.
std::optional<std::string> IniUserSettings::Value(const std::string& key) const {
    for (const std::string& path : files_) {
        std::error_code ec;
        const std::optional<std::string> text = ReadSettingsFile(path, ec);
        if (!text || text->empty())
            continue;
        if (Found value = FindValue(*text, key))
            return *value;
    }
    return std::nullopt;
}

std::optional<std::string> IniUserSettings::Problem() const {
    for (const std::string& path : files_) {
        std::error_code ec;
        ReadSettingsFile(path, ec);
        if (ec == std::errc::invalid_argument)
            return "cannot read \"" + path + "\": it is not a regular file";
        if (ec == std::errc::file_too_large)
            return "cannot read \"" + path + "\": it is larger than a settings file can be";
        if (ec)
            return "cannot read \"" + path + "\": " + ec.message();
    }
    return std::nullopt;
}

std::vector<std::string> MachineSettingsFiles(const std::string& folder,
                                              std::string_view organization,
                                              std::string_view application) {
    const std::string org(organization);
    return {folder + "/" + org + "/" + std::string(application) + ".conf",
            folder + "/" + org + ".conf"};
}

} // namespace klx
