#include "app/RunLog.h"

#include "app/JsonLines.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace klx {

std::string IsoDateText(const LocalDateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::string IsoTimeText(const LocalDateTime& t) {
    const int32_t offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char text[40];
    std::snprintf(text, sizeof text, "T%02d:%02d:%02d%c%02d:%02d", t.hour, t.minute, t.second,
                  t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return IsoDateText(t) + text;
}

namespace {

std::string StringOrNull(const std::string& text) {
    return text.empty() ? std::string("null") : JsonString(text);
}

} // namespace

std::string RunLogLine(const RunRecord& record, const RunLogFacts& facts,
                       const LocalDateTime& started, const LocalDateTime& ended) {
    // The result as --json writes it, so that whatever the result carries the log carries too;
    // the facts of the run follow its members.
    std::string line = ResultJson(record);
    line.pop_back();
    return line + ",\"started\":" + JsonString(IsoTimeText(started)) +
           ",\"ended\":" + JsonString(IsoTimeText(ended)) +
           ",\"program\":" + JsonString(facts.program) +
           ",\"programVersion\":" + JsonString(facts.version) +
           ",\"computer\":" + StringOrNull(facts.computer) +
           ",\"station\":" + StringOrNull(facts.station) +
           ",\"operator\":" + StringOrNull(facts.operatorName) + "}";
}

std::string RunLogErrorText(const std::string& path, const std::error_code& error) {
    return "cannot write the run log \"" + path + "\": " + error.message();
}

std::string RunLogSetting(const UserSettings& settings) {
    return settings.Value("runLog").value_or("");
}

std::string RunLogSetting() {
    return RunLogSetting(*OpenUserSettings());
}

RunLog::RunLog(RunLogFile& file, RunLogFacts facts, WallClock clock)
    : file_(file), facts_(std::move(facts)), clock_(std::move(clock)) {}

void RunLog::Started(size_t lane) {
    if (!started_.count(lane))
        started_[lane] = clock_();
}

std::error_code RunLog::Finished(size_t lane, const RunRecord& record) {
    const LocalDateTime ended = clock_();
    const auto at = started_.find(lane);
    // A lane that never started a run (refused before its port) started when it ended.
    const LocalDateTime started = at == started_.end() ? ended : at->second;
    if (at != started_.end())
        started_.erase(at);
    return file_.Append(RunLogLine(record, facts_, started, ended));
}

RunLogObserver::RunLogObserver(RunLog* log, LaneObserver& next,
                               std::function<void(const std::error_code&)> onError)
    : log_(log), next_(next), onError_(std::move(onError)) {}

void RunLogObserver::Starting(size_t lane, const std::string& port) {
    if (log_)
        log_->Started(lane);
    next_.Starting(lane, port);
}

void RunLogObserver::Show(size_t lane, const Notification& n, const StepView& view) {
    next_.Show(lane, n, view);
}

void RunLogObserver::Notified(size_t lane, const Notification& n, const RunRecord& record) {
    next_.Notified(lane, n, record);
}

void RunLogObserver::GaveUp(size_t lane) {
    next_.GaveUp(lane);
}

void RunLogObserver::Finished(size_t lane, const RunRecord& record) {
    if (log_)
        if (const std::error_code error = log_->Finished(lane, record); error && onError_)
            onError_(error);
    next_.Finished(lane, record);
}

// Reading the log back: a JSON reader just wide enough for the objects the log holds, strict
// about their syntax so that a line cut short or mixed with another is not taken.
namespace {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Object, Array } kind = Kind::Null;
    std::string text; // a string's value, a number's digits
    std::map<std::string, JsonValue> members;

    const JsonValue* Member(const std::string& name) const {
        const auto at = members.find(name);
        return at == members.end() ? nullptr : &at->second;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // The whole text as one value; nothing when it is not JSON.
    std::optional<JsonValue> Document() {
        JsonValue value;
        if (!Value(value, 0))
            return std::nullopt;
        Blanks();
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    static constexpr int kDepthLimit = 32;

    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    bool Take(char c) {
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }

    bool String(std::string& out) {
        if (!Take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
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
                if (at_ + 4 > text_.size())
                    return false;
                char* end = nullptr;
                const std::string hex = text_.substr(at_, 4);
                const long code = std::strtol(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4)
                    return false;
                at_ += 4;
                // The tally only compares texts: a character beyond ASCII is kept as UTF-8.
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool Number(std::string& out) {
        const size_t begin = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        const size_t digits = at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
            ++at_;
        if (at_ == digits)
            return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            const size_t fraction = ++at_;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                ++at_;
            if (at_ == fraction)
                return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            const size_t exponent = at_;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                ++at_;
            if (at_ == exponent)
                return false;
        }
        out = text_.substr(begin, at_ - begin);
        return true;
    }

    bool Value(JsonValue& value, int depth) {
        if (depth > kDepthLimit)
            return false;
        Blanks();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            ++at_;
            if (Take('}'))
                return true;
            do {
                std::string name;
                JsonValue member;
                if (!String(name) || !Take(':') || !Value(member, depth + 1))
                    return false;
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

    const std::string& text_;
    size_t at_ = 0;
};

struct Run {
    std::string date;
    std::string station;
    std::string image;
    int32_t code = 0;
    std::string text;
};

// One line of the log as a run, or why it is not one.
std::optional<Run> ReadRun(const std::string& line, std::string& why) {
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
    if (!started || started->kind != JsonValue::Kind::String || started->text.size() < 10) {
        why = "no start time";
        return std::nullopt;
    }
    const JsonValue* code = object->Member("code");
    if (!code || code->kind != JsonValue::Kind::Number) {
        why = "no exit status";
        return std::nullopt;
    }
    Run run;
    run.date = started->text.substr(0, 10);
    run.code = std::atoi(code->text.c_str());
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

} // namespace

RunLogTally TallyRunLog(const std::string& text, const std::string& date) {
    RunLogTally tally;
    std::map<std::tuple<std::string, std::string, int32_t>, RunLogTally::Row> rows;
    size_t number = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        std::string why;
        const std::optional<Run> run = ReadRun(line, why);
        if (!run) {
            tally.unread.push_back({number, why});
            continue;
        }
        if (run->date != date) {
            ++tally.otherDays;
            continue;
        }
        RunLogTally::Row& row = rows[{run->station, run->image, run->code}];
        if (row.runs == 0) {
            row.station = run->station;
            row.image = run->image;
            row.code = run->code;
            row.text = run->text;
        }
        ++row.runs;
    }
    for (auto& [key, row] : rows)
        tally.rows.push_back(std::move(row));
    return tally;
}

std::string RunLogTallyTable(const RunLogTally& tally) {
    const std::string headers[] = {"station", "image", "status", "runs"};
    size_t widths[] = {headers[0].size(), headers[1].size(), headers[2].size(), headers[3].size()};
    for (const RunLogTally::Row& row : tally.rows) {
        widths[0] = std::max(widths[0], row.station.size());
        widths[1] = std::max(widths[1], row.image.size());
        widths[2] = std::max(widths[2], std::to_string(row.code).size());
        widths[3] = std::max(widths[3], std::to_string(row.runs).size());
    }
    auto pad = [](const std::string& text, size_t width) {
        return text + std::string(width - std::min(width, text.size()), ' ');
    };
    std::string table = pad(headers[0], widths[0]) + "  " + pad(headers[1], widths[1]) + "  " +
                        pad(headers[2], widths[2]) + "  " + pad(headers[3], widths[3]) +
                        "  outcome\n";
    for (const RunLogTally::Row& row : tally.rows) {
        const std::string runs = std::to_string(row.runs);
        table += pad(row.station, widths[0]) + "  " + pad(row.image, widths[1]) + "  " +
                 pad(std::to_string(row.code), widths[2]) + "  " +
                 std::string(widths[3] - runs.size(), ' ') + runs + "  " + row.text + "\n";
    }
    return table;
}

} // namespace klx
