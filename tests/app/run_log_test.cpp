// The run log's line and the day's tally read back from a log: the line is the run's JSON result
// with the facts of the run after it, and the tally counts per station, image and outcome, only
// the day asked for, naming the lines it could not read.

#include "app/JsonLines.h"
#include "app/RunLog.h"

#include <gmock/gmock.h>

#include <vector>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

TEST(RunLogLine, IsTheResultWithTheFactsOfTheRunAfterIt) {
    RunRecord record("/dev/ttyUSB3");
    record.exitStatus = 30;
    record.text = "No valid answer";
    record.repeats = 3;
    RunLogFacts facts{"klx56-cli", "1.0", "bench-pc", "Line \"A\"\n2", ""};
    const LocalDateTime started{2026, 12, 17, 13, 5, 2, 60};
    const LocalDateTime ended{2026, 12, 17, 13, 6, 40, 60};

    const std::string line = RunLogLine(record, facts, started, ended);
    std::string result = ResultJson(record);
    result.pop_back();
    EXPECT_EQ(line.rfind(result + ",", 0), 0u) << line;
    EXPECT_EQ(line.substr(result.size()),
              ",\"started\":\"2026-12-17T13:05:02+01:00\",\"ended\":\"2026-12-17T13:06:40+01:00\","
              "\"program\":\"klx56-cli\",\"programVersion\":\"1.0\",\"computer\":\"bench-pc\","
              "\"station\":\"Line \\\"A\\\"\\n2\",\"operator\":null}");
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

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
    RunRecord record("/dev/ttyUSB0");
    record.exitStatus = code;
    record.text = text;
    std::string line = ResultJson(record);
    line.pop_back();
    line += ",\"started\":\"" + started + "\",\"station\":" +
            (station ? "\"" + std::string(station) + "\"" : std::string("null")) + "}";
    if (image) {
        const std::string null = "\"image\":null";
        line.replace(line.find(null), null.size(),
                     "\"image\":{\"version\":\"" + std::string(image) + "\",\"date\":null}");
    }
    return line;
}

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

    const RunLogTally tally = TallyRunLog(log, "2026-12-17");

    struct Row {
        std::string station, image;
        int32_t code;
        int32_t runs;
    };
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
    EXPECT_EQ(tally.rows[2].text, "No valid answer");
    EXPECT_EQ(tally.otherDays, 2);

    ASSERT_EQ(tally.unread.size(), 3u);
    EXPECT_EQ(tally.unread[0].line, 5u);
    EXPECT_EQ(tally.unread[0].why, "not a JSON object");
    EXPECT_EQ(tally.unread[1].line, 11u);
    EXPECT_EQ(tally.unread[1].why, "not a run's result");
    EXPECT_EQ(tally.unread[2].line, 12u);
    EXPECT_EQ(tally.unread[2].why, "no start time");

    const std::string table = RunLogTallyTable(tally);
    EXPECT_THAT(table, HasSubstr("station  image  status  runs  outcome\n"));
    EXPECT_THAT(table, HasSubstr("bench-1  V1.69  30         1  No valid answer\n"));
}

TEST(RunLogTally, AnEmptyLogHasNoRows) {
    const RunLogTally tally = TallyRunLog("", "2026-12-17");
    EXPECT_TRUE(tally.rows.empty());
    EXPECT_TRUE(tally.unread.empty());
}

} // namespace
} // namespace klx::test
