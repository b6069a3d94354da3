// The run log's line and the day's tally read back from a log: the line is the run's JSON result
// with the facts of the run after it, and the tally counts per station, image and outcome, only
// the day asked for, naming the lines it could not read.

#include "app/JsonLines.h"
#include "app/RunLog.h"
#include "app/ShownText.h"

#include <gmock/gmock.h>

#include <optional>
#include <vector>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

// The record carries a failing status, its text and a repeat count, and the facts carry a station
// with a quote and a line break and an empty fifth field, so the expected line checks that each of
// these is escaped and that the empty field comes out as null.
TEST(RunLogLine, IsTheResultWithTheFactsOfTheRunAfterIt) {
    RunRecord record("/dev/ttyUSB3");
    record.exitStatus = 30;
    record.text = "No valid answer";
    record.repeats = 3;
    RunLogFacts facts{"klx56-cli", "1.0", "bench-pc", "Line \"A\"\n2", ""};
    // The last field is the offset from UTC in minutes, so 60 is written as +01:00 in the expected
    // times below.
    const LocalDateTime started{2026, 12, 17, 13, 5, 2, 60};
    const LocalDateTime ended{2026, 12, 17, 13, 6, 40, 60};

    // ResultJson ends in its closing brace; dropping that character gives the prefix the log line
    // must start with, followed by a comma where the run's facts begin.
    const std::string line = RunLogLine(record, facts, started, ended);
    std::string result = ResultJson(record);
    result.pop_back();
    EXPECT_EQ(line.rfind(result + ",", 0), 0u) << line;
    EXPECT_EQ(line.substr(result.size()),
              ",\"started\":\"2026-12-17T13:05:02+01:00\",\"ended\":\"2026-12-17T13:06:40+01:00\","
              "\"program\":\"klx56-cli\",\"programVersion\":\"1.0\",\"computer\":\"bench-pc\","
              "\"station\":\"Line \\\"A\\\"\\n2\",\"operator\":null}");
    // The station's line break is written as the escape \n, so one run stays on one physical line
    // of the log.
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

// Minutes are written as a sign, hours and minutes: -330 gives -05:30, 345 gives +05:45, and zero
// is written +00:00 rather than Z.
TEST(RunLogLine, TimesCarryTheirOffsetFromUtc) {
    struct Case {
        LocalDateTime time;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 12, 17, 13, 5, 2, 60}, "2026-12-17T13:05:02+01:00"},
        {{2026, 7, 1, 0, 0, 0, 0}, "2026-07-01T00:00:00+00:00"},
        {{2026, 3, 9, 23, 59, 59, -330}, "2026-03-09T23:59:59-05:30"},
        {{2027, 1, 1, 9, 30, 0, 345}, "2027-01-01T09:30:00+05:45"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsoTimeText(c.time), c.text);
}

// A log line from its parts, as the program writes it.
std::string Line(const std::string& started, const char* station, const char* image, int code,
                 const char* text) {
    // Only the exit status, the text, the start time, the station and the image vary between lines
    // built here; the port is the same in every one.
    RunRecord record("/dev/ttyUSB0");
    record.exitStatus = code;
    record.text = text;
    std::string line = ResultJson(record);
    // The closing brace is dropped so that the start time and the station can be added inside the
    // same object.
    line.pop_back();
    line += ",\"started\":\"" + started + "\",\"station\":" +
            (station ? "\"" + std::string(station) + "\"" : std::string("null")) + "}";
    // This relies on ResultJson writing "image":null for a record without an image; if that member
    // were not there, find would return npos and replace would throw std::out_of_range.
    if (image) {
        const std::string null = "\"image\":null";
        line.replace(line.find(null), null.size(),
                     "\"image\":{\"version\":\"" + std::string(image) + "\",\"date\":null}");
    }
    return line;
}

// The log mixes good lines with a line cut short, a run with neither station nor image, two runs
// of other days, an empty line, a line of another event ending in CRLF, and a result without a
// start time as its last, unterminated line.
TEST(RunLogTally, CountsTheDayPerStationImageAndOutcome) {
    const std::string day = "2026-12-17T";
    const std::string log =
        Line(day + "08:00:00+01:00", "bench-1", "V1.69", 0, "Update completed.") + "\n" +
        Line(day + "08:01:00+01:00", "bench-1", "V1.69", 0, "Update completed.") + "\n" +
        Line(day + "08:02:00+01:00", "bench-1", "V1.69", 30, "No valid answer") + "\n" +
        Line(day + "08:03:00+01:00", "bench-2", "V2.00", 0, "Update completed.") + "\n" +
        // Cut short by a full disk.
        "{\"event\":\"result\",\"port\":\"/dev/ttyUSB1\",\"co\n" +
        Line(day + "08:04:00+01:00", "bench-1", "V2.00", 0, "Update completed.") + "\n" +
        // Never got as far as an image, on a bench without a name.
        Line(day + "08:05:00+01:00", nullptr, nullptr, 10, "Port cannot be opened") + "\n" +
        // Another day, and the day's last second seen from the writer's zone.
        Line("2026-12-16T23:59:59+01:00", "bench-1", "V1.69", 0, "Update completed.") + "\n" +
        Line("2026-12-18T00:00:00-05:00", "bench-2", "V2.00", 0, "Update completed.") + "\n" +
        "\n" + "{\"event\":\"tally\",\"updated\":1,\"failed\":0,\"cancelled\":0}\r\n" +
        "{\"event\":\"result\",\"code\":0}";

    // Line numbers count from 1 and include the empty tenth line, which is passed over without
    // being named; the CRLF line is still read far enough to be named as another event.
    const RunLogTally tally = TallyRunLog(log, "2026-12-17");

    struct Row {
        std::string station, image;
        int32_t code;
        int32_t runs;
    };
    // The expected rows run by station, then image, then status, with a missing station or image
    // shown as "-", which sorts before the named benches.
    const std::vector<Row> expected = {
        {"-", "-", 10, 1},          {"bench-1", "V1.69", 0, 2}, {"bench-1", "V1.69", 30, 1},
        {"bench-1", "V2.00", 0, 1}, {"bench-2", "V2.00", 0, 1},
    };
    ASSERT_EQ(tally.rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tally.rows[i].station, expected[i].station);
        EXPECT_EQ(tally.rows[i].image, expected[i].image);
        EXPECT_EQ(tally.rows[i].code, expected[i].code);
        EXPECT_EQ(tally.rows[i].runs, expected[i].runs);
    }
    // Row 2 is bench-1, V1.69 with status 30, and it keeps the text written in the log for that
    // outcome.
    EXPECT_EQ(tally.rows[2].text, "No valid answer");
    // Both lines written on 2026-12-16 and 2026-12-18 are counted here and nowhere else, even the
    // one only one second before the day asked for.
    EXPECT_EQ(tally.otherDays, 2);

    ASSERT_EQ(tally.unread.size(), 3u);
    EXPECT_EQ(tally.unread[0].line, 5u);
    EXPECT_EQ(tally.unread[0].why, "not a JSON object");
    EXPECT_EQ(tally.unread[1].line, 11u);
    EXPECT_EQ(tally.unread[1].why, "not a run's result");
    EXPECT_EQ(tally.unread[2].line, 12u);
    EXPECT_EQ(tally.unread[2].why, "no start time");

    // The header and the row show columns parted by two spaces, with the runs column aligned to
    // the right under its heading.
    const std::string table = RunLogTallyTable(tally);
    EXPECT_THAT(table, HasSubstr("station  image  status  runs  outcome\n"));
    EXPECT_THAT(table, HasSubstr("bench-1  V1.69  30         1  No valid answer\n"));
}

TEST(RunLogTally, AnEmptyLogHasNoRows) {
    // The empty string is one empty line, which, like the empty line in the log above, is neither
    // a row nor an unread line.
    const RunLogTally tally = TallyRunLog("", "2026-12-17");
    EXPECT_TRUE(tally.rows.empty());
    EXPECT_TRUE(tally.unread.empty());
}

// A result line of the day with one member written as given (raw JSON text).
std::string LineWith(const std::string& member) {
    // Every line built here is a result started on the day asked for, so whether it is read
    // depends only on the member given.
    return "{\"event\":\"result\",\"started\":\"2026-12-17T08:00:00+01:00\"," + member + "}";
}

TEST(RunLogTally, DecodesJsonStrictly) {
    struct Case {
        const char* what;
        std::string line;
        std::optional<std::string> text; // the run's text when the line is read
        const char* why = "";            // why it is not read otherwise
    };
    // Cases about the text also need a status, so that any refusal can come only from the text.
    const std::string code = "\"code\":0,";
    const Case cases[] = {
        {"four hex digits", LineWith(code + R"("text":"A\u0042\u00e9\u20AC")"), "AB\u00e9\u20ac"},
        {"a pair of surrogates", LineWith(code + R"("text":"\uD83D\uDE00")"), "\U0001F600"},
        // A surrogate alone is no character; it is kept as it was written.
        {"a lone high surrogate", LineWith(code + R"("text":"x\uD800y")"), "x\\uD800y"},
        {"a lone low surrogate", LineWith(code + R"("text":"\uDC00")"), "\\uDC00"},
        {"a high surrogate before another escape", LineWith(code + R"("text":"\uD800\u0041")"),
         "\\uD800A"},
        {"a NUL escape", LineWith(code + R"("text":"a\u0000b")"), std::string("a\0b", 3)},
        {"a sign", LineWith(code + R"("text":"\u-001")"), std::nullopt, "not a JSON object"},
        {"a 0x prefix", LineWith(code + R"("text":"\u0x1F")"), std::nullopt, "not a JSON object"},
        {"a blank and a plus", LineWith(code + R"("text":"\u +7f")"), std::nullopt,
         "not a JSON object"},
        {"three digits", LineWith(code + R"("text":"\u123")"), std::nullopt, "not a JSON object"},
        {"a cut escape", LineWith(code + R"("text":"\u12)"), std::nullopt, "not a JSON object"},
        {"a raw control character",
         LineWith(code + "\"text\":\"a\x1b"
                         "b\""),
         std::nullopt, "not a JSON object"},
        {"the largest status", LineWith(R"("code":2147483647)"), ""},
        {"the smallest status", LineWith(R"("code":-2147483648)"), ""},
        {"a status beyond int32", LineWith(R"("code":2147483648)"), std::nullopt,
         "an exit status that is no whole number in range"},
        {"a huge exponent", LineWith(R"("code":1e99)"), std::nullopt,
         "an exit status that is no whole number in range"},
        {"a fraction", LineWith(R"("code":0.5)"), std::nullopt,
         "an exit status that is no whole number in range"},
        {"a status as text", LineWith(R"("code":"0")"), std::nullopt, "no exit status"},
        {"a number without digits", LineWith(R"("code":-)"), std::nullopt, "not a JSON object"},
        {"an impossible start day",
         R"({"event":"result","code":0,"started":"2026-02-30T08:00:00+01:00"})", std::nullopt,
         "no start time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunLogTally tally = TallyRunLog(c.line, "2026-12-17");
        if (c.text) {
            // When a case fails, the reason the line was refused is printed, which shows at once
            // which check turned it down.
            ASSERT_EQ(tally.rows.size(), 1u) << (tally.unread.empty() ? "" : tally.unread[0].why);
            EXPECT_EQ(tally.rows[0].text, *c.text);
            EXPECT_TRUE(tally.unread.empty());
        } else {
            EXPECT_TRUE(tally.rows.empty());
            ASSERT_EQ(tally.unread.size(), 1u);
            EXPECT_EQ(tally.unread[0].why, c.why);
            // unreadCount agrees with the number of lines named in unread.
            EXPECT_EQ(tally.unreadCount, 1u);
        }
    }
}

TEST(RunLogTally, ImpossibleDaysAreRefusedLikeDaysOutOfRange) {
    // These dates follow the leap year rules: 2024 and 2000 have a February 29, while 2026 and
    // 1900 do not, and year 0001 is the earliest date accepted.
    for (const char* day : {"2026-12-17", "2026-02-28", "2024-02-29", "2000-02-29", "2026-12-31",
                            "2026-04-30", "0001-01-01"})
        EXPECT_TRUE(IsCalendarDate(day)) << day;
    // Year 0000, a month or day of zero or beyond its range, a field without its leading zero,
    // other separators, a trailing T, a sign and the empty string are all refused.
    for (const char* day : {"2026-02-30", "2026-02-29", "1900-02-29", "2026-04-31", "2026-12-32",
                            "2026-13-01", "2026-00-10", "2026-01-00", "0000-01-01", "2026-1-01",
                            "2026/12/17", "2026-12-17T", "+026-12-17", ""})
        EXPECT_FALSE(IsCalendarDate(day)) << day;
}

// The tally of a log is the same whatever pieces it is read in, and a line too long to hold is
// passed over without being kept, its neighbours read.
TEST(RunLogTally, IsTheSameWhateverPiecesTheLogComesIn) {
    const std::string day = "2026-12-17T";
    const std::string log =
        Line(day + "08:00:00+01:00", "bench-1", "V1.69", 0, "done") + "\r\n" +
        "{\"event\":\"result\",\"text\":\"" + std::string(kRunLogLineLimit, 'x') + "\"}\n" +
        Line(day + "08:01:00+01:00", "bench-1", "V1.69", 0, "done") + "\n" + "not json\n" +
        Line(day + "08:02:00+01:00", "bench-2", "V2.00", 30, "no answer");
    // The pieces go from one byte, which cuts every line and every CRLF apart, up to the whole log
    // in one piece.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, log.size()}) {
        SCOPED_TRACE(piece);
        std::vector<RunLogTally::Unread> unread;
        RunLogTallier tallier("2026-12-17",
                              [&unread](const RunLogTally::Unread& u) { unread.push_back(u); });
        // substr stops at the end of the log, so the last piece may be shorter than the others.
        for (size_t at = 0; at < log.size(); at += piece)
            tallier.Feed(std::string_view(log).substr(at, piece));
        // Finish comes after the last Feed; the last line has no line end, yet its run is in the
        // tally.
        const RunLogTally tally = tallier.Finish();
        ASSERT_EQ(tally.rows.size(), 2u);
        // Row 0 counts both bench-1 runs with status 0 around the long line, which shows that the
        // lines next to it are still read.
        EXPECT_EQ(tally.rows[0].runs, 2);
        EXPECT_EQ(tally.rows[1].code, 30);
        EXPECT_EQ(tally.rows[1].text, "no answer");
        ASSERT_EQ(unread.size(), 2u);
        // The long line is numbered 2, though it may have arrived over many pieces, and "not json"
        // is numbered 4.
        EXPECT_EQ(unread[0].line, 2u);
        EXPECT_EQ(unread[0].why, "longer than 64 KiB");
        EXPECT_EQ(unread[1].line, 4u);
        EXPECT_EQ(tally.unreadCount, 2u);
        // The tally names the lines through its listener only.
        EXPECT_TRUE(tally.unread.empty());
    }
}

// Station, image and text are the log's own: a terminal gets them escaped, and the columns line
// up on the screen however many bytes a character takes.
TEST(RunLogTally, TheTableShowsTheLogsTextsEscapedInColumnsOfScreenWidth) {
    RunLogTally tally;
    // These rows are written in the same order as the fields of a row: station, image, status,
    // text, runs.
    tally.rows = {
        {"\xe6\x97\xa5\xe6\x9c\xac", "V1.69", 0, "ok", 1}, // two wide characters
        {"e\xcc\x81t\xc3\xa9", "V1.69", 0, "ok", 12},      // a combining mark, an é
        {"\x1b[2J",
         "\xc2\x9b"
         "31m",
         30, "\x07\xff", 3}, // controls, a broken byte
    };
    const std::string table = RunLogTallyTable(tally);
    const auto gap = [](size_t columns) { return std::string(columns, ' '); };
    // Each column is as wide on the screen as its widest cell: the two wide characters take 4
    // columns and the e with a combining mark plus é take 3, so both are padded to the 7 of
    // "station"; the escaped image of 11 characters widens its column.
    EXPECT_EQ(table, "station  image" + gap(6) + "  status  runs  outcome\n" +
                         "\xe6\x97\xa5\xe6\x9c\xac" + gap(3) + "  V1.69" + gap(6) + "  0" + gap(5) +
                         "     1  ok\n" + "e\xcc\x81t\xc3\xa9" + gap(4) + "  V1.69" + gap(6) +
                         "  0" + gap(5) + "    12  ok\n" + "\\x1B[2J  \\xC2\\x9B31m  30" + gap(4) +
                         "     3  \\x07\\xFF\n");
    // Passing each line of the table through TerminalText again changes nothing, so nothing that
    // would reach the terminal raw is left in the table.
    std::string shown;
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos;
         start = end + 1)
        shown += TerminalText(table.substr(start, end - start)) + "\n";
    EXPECT_EQ(shown, table);
}

} // namespace
} // namespace klx::test
