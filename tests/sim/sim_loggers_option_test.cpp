// klx56-sim --count N with options for every logger and options after --logger K for one.
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace klx::sim {
namespace {

// Prepends the program name as argv[0], since ParseSimOptions takes argc and argv as main gets
// them.
SimOptions Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "klx56-sim");
    return ParseSimOptions(static_cast<int>(args.size()), args.data());
}

// Options before the first --logger apply to every logger; those after --logger K apply to logger
// K only, counted from 1, so --logger 2 fills loggers[1]. A field that is not given keeps its
// default (wrongEchoAlways stays -1), and o.config matches the first logger.
TEST(SimLoggers, OptionsForAllAndForOneLogger) {
    const SimOptions o = Parse({"--count", "3", "--preset", "5", "--logger", "2", "--preset", "3",
                                "--wrong-echo-always", "4", "--logger", "3", "--baud", "9600",
                                "--records-out", "r3"});
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(o.loggers.size(), 3u);
    EXPECT_EQ(o.loggers[0].platform, 12);
    EXPECT_EQ(o.loggers[0].wrongEchoAlways, -1);
    EXPECT_EQ(o.loggers[1].platform, 4); // its own preset
    EXPECT_EQ(o.loggers[1].print, 10);
    EXPECT_EQ(o.loggers[1].wrongEchoAlways, 4);
    EXPECT_EQ(o.loggers[2].platform, 12);
    EXPECT_EQ(o.loggers[2].baud, 9600);
    EXPECT_EQ(o.loggers[2].recordsOut, "r3");
    EXPECT_EQ(o.loggers[0].recordsOut, "");
    EXPECT_EQ(o.config.platform, o.loggers[0].platform);

    // Without --count, a single logger takes the options.
    const SimOptions one = Parse({"--preset", "2"});
    ASSERT_TRUE(one.ok);
    ASSERT_EQ(one.loggers.size(), 1u);
    EXPECT_EQ(one.loggers[0].platform, 4);
}

TEST(SimLoggers, Refusals) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // Each expected error is matched as a substring of o.error. --count 0 and 65 are refused, a
    // --logger above the count or placed before --count is refused, --records-out and --link
    // cannot be shared by several loggers, and --logger 0 is refused.
    const Case cases[] = {
        {{"--count", "0"}, "--count"},
        {{"--count", "65"}, "--count"},
        {{"--logger", "2", "--baud", "9600"}, "--logger 2 but --count is 1"},
        {{"--logger", "1", "--count", "2"}, "before every --logger"},
        {{"--count", "2", "--records-out", "r"}, "per logger"},
        {{"--count", "2", "--link", "l"}, "per logger"},
        {{"--count", "2", "--logger", "0"}, "--logger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const SimOptions o = Parse(c.args);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
    }
}

} // namespace
} // namespace klx::sim
