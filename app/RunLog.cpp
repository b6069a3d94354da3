/*
 * Writes one JSON line per finished lane run and reads such lines back into a day's tally. On the
 * writing side, RunLogObserver stands in front of another LaneObserver. RunLog keeps each lane's
 * first start time in a map, and when the lane finishes it builds the line with RunLogLine (the
 * result JSON with timing and run facts spliced in before its closing brace) and hands it to
 * RunLogFile::Append. On the reading side, RunLogTallier takes bytes in pieces of any size and
 * splits them into lines no longer than kRunLogLineLimit. It parses each line with a small strict
 * JSON reader and counts the runs of one date per station, image and exit status. TallyRunLog and
 * TallyRunLogFile feed it from a string or a file, and RunLogTallyTable lays the rows out for a
 * terminal.
 */
#include "app/RunLog.h"

#include "app/JsonLines.h"
#include "app/ShownText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <tuple>

namespace klx {

std::string IsoDateText(const LocalDateTime& t) {
    // Sixteen bytes hold "YYYY-MM-DD" and its terminator; snprintf cuts a wider year short instead
    // of writing past the buffer.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::string IsoTimeText(const LocalDateTime& t) {
    // The offset's sign is printed once and its size split into hours and minutes: -90 gives
    // offset 90, then '-', 90/60 = 1 and 90%60 = 30, so "-01:30"; 60 gives "+01:00".
    const int32_t offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char text[40];
    std::snprintf(text, sizeof text, "T%02d:%02d:%02d%c%02d:%02d", t.hour, t.minute, t.second,
                  t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    // The date goes in front of the "T…" part, giving "YYYY-MM-DDTHH:MM:SS+HH:MM".
    return IsoDateText(t) + text;
}

namespace {

std::string StringOrNull(const std::string& text) {
    // A fact left empty is written as JSON null, so a reader can tell "not given" from a given
    // value.
    return text.empty() ? std::string("null") : JsonString(text);
}

} // namespace

std::string RunLogLine(const RunRecord& record, const RunLogFacts& facts,
                       const LocalDateTime& started, const LocalDateTime& ended) {
    // The result as --json writes it, so that whatever the result carries the log carries too;
    // the facts of the run follow its members.
    std::string line = ResultJson(record);
    // The result object's last character is taken to be its closing '}'; it is dropped so the
    // run's facts become further members, and the object is closed again at the end.
    line.pop_back();
    return line + ",\"started\":" + JsonString(IsoTimeText(started)) +
           ",\"ended\":" + JsonString(IsoTimeText(ended)) +
           ",\"program\":" + JsonString(facts.program) +
           ",\"programVersion\":" + JsonString(facts.version) +
           ",\"computer\":" + StringOrNull(facts.computer) +
           ",\"station\":" + StringOrNull(facts.station) +
           ",\"operator\":" + StringOrNull(facts.operatorName) + "}";
}

namespace {

// Lets FileKindError values travel as std::error_code, with a sentence for each kind and a
// portable condition to compare against.
class FileKindCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "klx.file-kind"; }
    std::string message(int value) const override {
        switch (static_cast<FileKindError>(value)) {
        case FileKindError::Directory:
            return "it is a directory";
        case FileKindError::Fifo:
            return "it is a FIFO (named pipe), not a regular file";
        case FileKindError::Device:
            return "it is a device, not a regular file";
        case FileKindError::Socket:
            return "it is a socket, not a regular file";
        case FileKindError::NotRegular:
            // NotRegular, like any value without a case, gets the general sentence below.
            break;
        }
        return "it is not a regular file";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        // Only Directory compares equal to std::errc::is_a_directory; every other kind compares
        // equal to invalid_argument.
        if (static_cast<FileKindError>(value) == FileKindError::Directory)
            return std::errc::is_a_directory;
        return std::errc::invalid_argument;
    }
};

} // namespace

std::error_code make_error_code(FileKindError error) {
    // One function-local instance serves every code; error codes compare their category by
    // address, so all of them must share this one object.
    static const FileKindCategory category;
    return {static_cast<int>(error), category};
}

std::string RunLogErrorText(const std::string& path, const std::error_code& error) {
    return "cannot write the run log \"" + path + "\": " + error.message();
}

std::string RunLogReopenText(const std::string& path, RunLogReopen why) {
    if (why == RunLogReopen::Gone)
        return "the run log \"" + path +
               "\" was removed or renamed while open; the lines go on in a new file there";
    return "the run log \"" + path +
           "\" was replaced by another file (rotated); the lines go on in the file now there";
}

std::string RunLogSetting(const UserSettings& settings) {
    // An unset setting reads as empty, which stands for no run log.
    return settings.Value("runLog").value_or("");
}

std::string RunLogSetting() {
    return RunLogSetting(*OpenUserSettings());
}

RunLog::RunLog(RunLogFile& file, RunLogFacts facts, WallClock clock)
    : file_(file), facts_(std::move(facts)), clock_(std::move(clock)) {}

void RunLog::Started(size_t lane) {
    // Repeats of a run call this again; the earlier time is kept until Finished erases it, so the
    // line covers the first try and every repeat.
    if (!started_.count(lane))
        started_[lane] = clock_();
}

std::error_code RunLog::Finished(size_t lane, const RunRecord& record) {
    // The end time is taken first, so it is never earlier than the start time stored for the lane.
    const LocalDateTime ended = clock_();
    const auto at = started_.find(lane);
    // A lane that never started a run (refused before its port) started when it ended.
    const LocalDateTime started = at == started_.end() ? ended : at->second;
    if (at != started_.end())
        started_.erase(at);
    return file_.Append(RunLogLine(record, facts_, started, ended));
}

RunLogObserver::RunLogObserver(RunLog* log, LaneObserver& next,
                               std::function<void(const std::error_code&)> onError,
                               std::function<void(const std::string&)> onNotice)
    : log_(log), next_(next), onError_(std::move(onError)), onNotice_(std::move(onNotice)) {}

void RunLogObserver::Starting(size_t lane, const std::string& port) {
    // The start is recorded before next hears of it, so the time includes whatever next does on
    // Starting.
    if (log_)
        log_->Started(lane);
    next_.Starting(lane, port);
}

void RunLogObserver::Show(size_t lane, const Notification& n, const StepView& view) {
    // Show, Notified and GaveUp pass through unchanged; only the start and the end of a run touch
    // the log.
    next_.Show(lane, n, view);
}

void RunLogObserver::Notified(size_t lane, const Notification& n, const RunRecord& record) {
    next_.Notified(lane, n, record);
}

void RunLogObserver::GaveUp(size_t lane) {
    next_.GaveUp(lane);
}

void RunLogObserver::Finished(size_t lane, const RunRecord& record) {
    if (log_) {
        const std::error_code error = log_->Finished(lane, record);
        // What became of the file first: a line that could not go into a new file follows it.
        if (std::string notice = log_->TakeNotice(); !notice.empty() && onNotice_)
            onNotice_(notice);
        // An error goes to onError only when a handler was given; next hears of the finish either
        // way.
        if (error && onError_)
            onError_(error);
    }
    next_.Finished(lane, record);
}

// Reading the log back: a JSON reader just wide enough for the objects the log holds, strict
// about their syntax so that a line cut short or mixed with another is not taken.
namespace {

// Only object members are kept, in a map where a repeated name keeps its last value; array
// elements are parsed and dropped, and the value of a Bool is not stored.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Object, Array } kind = Kind::Null;
    std::string text; // a string's value, a number's digits
    std::map<std::string, JsonValue> members;

    const JsonValue* Member(const std::string& name) const {
        const auto at = members.find(name);
        // Null when the name is absent, so callers check the pointer and then the kind.
        return at == members.end() ? nullptr : &at->second;
    }
};

// A recursive-descent parser over a string_view with at_ as its cursor; each method moves at_ past
// what it took and returns false on bad input, leaving the cursor wherever it stopped.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // The whole text as one value; nothing when it is not JSON.
    std::optional<JsonValue> Document() {
        JsonValue value;
        if (!Value(value, 0))
            return std::nullopt;
        Blanks();
        // Blanks may follow the value and nothing else may, so two objects run together on one
        // line are refused.
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    // Bounds recursion on deeply nested input: 33 levels of '[' inside one another fail instead of
    // growing the stack.
    static constexpr int kDepthLimit = 32;

    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    bool Take(char c) {
        // Blanks are skipped before the expected character, which lets spaces appear around ':' ,
        // ',' and the brackets.
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(std::string_view word) {
        // Blanks are not skipped here; Value has already skipped them before it tries a literal.
        if (text_.compare(at_, word.size(), word) != 0)
            return false;
        at_ += word.size();
        return true;
    }

    // Exactly four hex digits after "\\u": no sign, no blank, no "0x".
    bool Hex4(uint32_t& code) {
        // at_ never exceeds the text's size, so the subtraction cannot wrap.
        if (text_.size() - at_ < 4)
            return false;
        code = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = text_[at_ + i];
            uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
            // Each digit shifts in four bits: "00e9" gives 0, 0, 14, 9, so code is 0xE9 (233).
            code = code << 4 | digit;
        }
        at_ += 4;
        return true;
    }

    // After a high surrogate: when "\\u" and a low one follow, both are taken and code becomes
    // the character of the pair.
    bool PairedLow(uint32_t& code) {
        // The position is saved so that an escape after the high surrogate that is not a low one
        // is left for String to read as an escape of its own.
        const size_t back = at_;
        uint32_t low = 0;
        if (text_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            if (Hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D followed by DE00: (0x3D << 10) is 0xF400, plus 0x200 is 0xF600, plus
                // 0x10000 is 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                return true;
            }
        }
        at_ = back;
        return false;
    }

    // Appends to out without clearing it; bytes of 0x20 and above other than '"' and '\\' are
    // copied as they stand.
    bool String(std::string& out) {
        if (!Take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // JSON allows no raw control characters inside a string, so a line with one is
            // refused.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                uint32_t code = 0;
                if (!Hex4(code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF && PairedLow(code)) {
                    AppendUtf8(out, code);
                    break;
                }
                if (code >= 0xD800 && code <= 0xDFFF) {
                    // A surrogate without its other half is no character: it is kept as the
                    // escape it was written as, which a terminal shows as it is.
                    out += text_.substr(at_ - 6, 6);
                    break;
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        // The text ended before the closing quote, as it does for a line that was cut short.
        return false;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // The number is checked against JSON's grammar but kept as text: "-1" and "2.5e3" pass, while
    // "-", "1." and "1e" fail.
    bool Number(std::string& out) {
        const size_t begin = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        const size_t digits = at_;
        while (at_ < text_.size() && IsDigit(text_[at_]))
            ++at_;
        if (at_ == digits)
            return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            const size_t fraction = ++at_;
            while (at_ < text_.size() && IsDigit(text_[at_]))
                ++at_;
            if (at_ == fraction)
                return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            const size_t exponent = at_;
            while (at_ < text_.size() && IsDigit(text_[at_]))
                ++at_;
            if (at_ == exponent)
                return false;
        }
        out = std::string(text_.substr(begin, at_ - begin));
        return true;
    }

    bool Value(JsonValue& value, int depth) {
        if (depth > kDepthLimit)
            return false;
        Blanks();
        if (at_ >= text_.size())
            return false;
        // Objects, arrays and strings are chosen by their first character and then the literals
        // are tried; anything else is left to Number, which fails on it.
        const char c = text_[at_];
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            ++at_;
            if (Take('}'))
                return true;
            do {
                std::string name;
                JsonValue member;
                // A member name must be a quoted string, so a trailing comma as in {"a":1,} fails
                // here.
                if (!String(name) || !Take(':') || !Value(member, depth + 1))
                    return false;
                // Assignment rather than insertion: a name given twice keeps its last value.
                value.members[name] = std::move(member);
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::Array;
            ++at_;
            if (Take(']'))
                return true;
            do {
                JsonValue element;
                if (!Value(element, depth + 1))
                    return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return String(value.text);
        }
        if (Word("null")) {
            value.kind = JsonValue::Kind::Null;
            return true;
        }
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::Kind::Bool;
            return true;
        }
        value.kind = JsonValue::Kind::Number;
        return Number(value.text);
    }

    std::string_view text_;
    size_t at_ = 0;
};

// The parts of one log line that the tally uses.
struct Run {
    std::string date;
    std::string station;
    std::string image;
    int32_t code = 0;
    std::string text;
};

// A JSON number that is a whole number an exit status can be: no fraction, no exponent, within
// int32_t ("1e99" and "4294967296" are not).
std::optional<int32_t> WholeNumber(const std::string& digits) {
    int32_t value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars stops at '.' or 'e', so "2.0" and "1e3" fail the end check, and a value past
    // int32_t's range reports an error.
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// One line of the log as a run, or why it is not one.
std::optional<Run> ReadRun(std::string_view line, std::string& why) {
    const std::optional<JsonValue> object = JsonReader(line).Document();
    if (!object || object->kind != JsonValue::Kind::Object) {
        why = "not a JSON object";
        return std::nullopt;
    }
    const JsonValue* event = object->Member("event");
    if (!event || event->kind != JsonValue::Kind::String || event->text != "result") {
        why = "not a run's result";
        return std::nullopt;
    }
    const JsonValue* started = object->Member("started");
    if (!started || started->kind != JsonValue::Kind::String || started->text.size() < 10 ||
        !IsCalendarDate(std::string_view(started->text).substr(0, 10))) {
        why = "no start time";
        return std::nullopt;
    }
    const JsonValue* code = object->Member("code");
    if (!code || code->kind != JsonValue::Kind::Number) {
        why = "no exit status";
        return std::nullopt;
    }
    const std::optional<int32_t> status = WholeNumber(code->text);
    if (!status) {
        why = "an exit status that is no whole number in range";
        return std::nullopt;
    }
    Run run;
    run.date = started->text.substr(0, 10);
    run.code = *status;
    run.station = "-";
    if (const JsonValue* station = object->Member("station");
        station && station->kind == JsonValue::Kind::String)
        run.station = station->text;
    run.image = "-";
    if (const JsonValue* image = object->Member("image");
        image && image->kind == JsonValue::Kind::Object)
        if (const JsonValue* version = image->Member("version");
            version && version->kind == JsonValue::Kind::String)
            run.image = version->text;
    if (const JsonValue* text = object->Member("text");
        text && text->kind == JsonValue::Kind::String)
        run.text = text->text;
    return run;
}

int DigitsValue(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

// 2024-02-29 passes (divisible by 4 and not by 100); 1900-02-29 fails (divisible by 100 but not by
// 400).
bool IsCalendarDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9'))
            return false;
    const int year = DigitsValue(text, 0, 4);
    const int month = DigitsValue(text, 5, 2);
    const int day = DigitsValue(text, 8, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month is already known to be 1 to 12, so the index stays within the table.
    const int last = kDays[static_cast<size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

RunLogTallier::RunLogTallier(std::string date, UnreadSink onUnread)
    : date_(std::move(date)), onUnread_(std::move(onUnread)) {}

void RunLogTallier::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        // A piece without a line end stays pending for the next Feed: Feed("ab") then Feed("c\nd")
        // gives the line "abc" and leaves "d" pending.
        const size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // Only what fits a line is kept; the rest of an overlong line is passed over.
        if (!overlong_) {
            // Once a line passes the limit, what was gathered is freed and the rest of the line is
            // skipped until its line end.
            if (pending_.size() + piece.size() > kRunLogLineLimit) {
                overlong_ = true;
                pending_.clear();
                pending_.shrink_to_fit();
            } else {
                pending_.append(piece);
            }
        }
        if (end == std::string_view::npos)
            return;
        bytes.remove_prefix(end + 1);
        // An overlong line reaches Line with nothing in pending_; its overlong_ flag is what marks
        // it.
        Line(pending_);
        pending_.clear();
    }
}

void RunLogTallier::Line(std::string_view line) {
    // Every line is numbered, blank and overlong ones included, so the numbers match the file's
    // own lines.
    ++number_;
    const bool overlong = overlong_;
    overlong_ = false;
    std::string why;
    if (overlong) {
        why = "longer than " + std::to_string(kRunLogLineLimit / 1024) + " KiB";
    } else {
        // A CR left by a CRLF line end is dropped, and a line of blanks is passed over without
        // being reported.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            return;
        if (const std::optional<Run> run = ReadRun(line, why)) {
            // Runs of other days are only counted, not grouped.
            if (run->date != date_) {
                ++tally_.otherDays;
                return;
            }
            // The map is keyed by station, image and code, so rows come out sorted by those; the
            // first run of each key supplies the row's text.
            RunLogTally::Row& row = rows_[{run->station, run->image, run->code}];
            if (row.runs == 0) {
                row.station = run->station;
                row.image = run->image;
                row.code = run->code;
                row.text = run->text;
            }
            // The count stops at INT32_MAX instead of wrapping.
            if (row.runs < INT32_MAX)
                ++row.runs;
            return;
        }
    }
    // Reached for an overlong line and for any line ReadRun refuses.
    ++tally_.unreadCount;
    if (onUnread_)
        onUnread_({number_, why});
}

RunLogTally RunLogTallier::Finish() {
    // A log ending in a line end leaves nothing pending, so no empty last line is counted.
    if (!pending_.empty() || overlong_)
        Line(pending_);
    pending_.clear();
    RunLogTally tally = std::move(tally_);
    // Rows are handed over in the map's order and the map is cleared afterwards.
    for (auto& [key, row] : rows_)
        tally.rows.push_back(std::move(row));
    rows_.clear();
    tally_ = {};
    return tally;
}

RunLogTally TallyRunLog(const std::string& text, const std::string& date) {
    std::vector<RunLogTally::Unread> unread;
    // The lambda captures unread by reference, which holds because the tallier does not outlive
    // this function.
    RunLogTallier tallier(date,
                          [&unread](const RunLogTally::Unread& line) { unread.push_back(line); });
    tallier.Feed(text);
    RunLogTally tally = tallier.Finish();
    tally.unread = std::move(unread);
    return tally;
}

std::error_code TallyRunLogFile(const std::string& path, const std::string& date,
                                const RunLogTallier::UnreadSink& onUnread, RunLogTally& tally) {
    RunLogInput input(path);
    // When the file cannot be opened, tally is left as the caller passed it.
    if (const std::error_code error = input.Open())
        return error;
    RunLogTallier tallier(date, onUnread);
    // Reads go in 64 KiB pieces; a line split across two reads is rejoined by Feed.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        size_t got = 0;
        if (const std::error_code error = input.Read(buffer.data(), buffer.size(), got)) {
            // On a read error, what was read so far is still tallied, with a partial last line
            // counted as a line.
            tally = tallier.Finish();
            return error;
        }
        if (got == 0)
            break;
        tallier.Feed(std::string_view(buffer.data(), got));
    }
    tally = tallier.Finish();
    return {};
}

std::string RunLogTallyTable(const RunLogTally& tally) {
    // Station, image and text are the log's, which anyone who can write it may have chosen.
    std::vector<std::array<std::string, 5>> rows = {{"station", "image", "status", "runs", ""}};
    for (const RunLogTally::Row& row : tally.rows)
        rows.push_back({TerminalText(row.station), TerminalText(row.image),
                        std::to_string(row.code), std::to_string(row.runs),
                        TerminalText(row.text)});
    // Only the first four columns are padded; the outcome text is the last column and needs none.
    std::array<size_t, 4> widths = {};
    for (const auto& row : rows)
        for (size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    auto pad = [](size_t width, const std::string& text) {
        // Padding follows DisplayWidth rather than byte count, and the min keeps the subtraction
        // from wrapping.
        return std::string(width - std::min(width, DisplayWidth(text)), ' ');
    };
    std::string table;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::string& runs = row[3];
        // The count to the right, under its heading's right end, except in the heading itself.
        const std::string runsCell =
            r == 0 ? runs + pad(widths[3], runs) : pad(widths[3], runs) + runs;
        // The columns are separated by two spaces and each row ends with a line end.
        table += row[0] + pad(widths[0], row[0]) + "  " + row[1] + pad(widths[1], row[1]) + "  " +
                 row[2] + pad(widths[2], row[2]) + "  " + runsCell + "  " +
                 (r == 0 ? std::string("outcome") : row[4]) + "\n";
    }
    return table;
}

} // namespace klx
