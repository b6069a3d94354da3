// The window's command line: its port option, help, and the slips of known words it refuses.

#include "app/StartupArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klx::test {
namespace {

TEST(StartupArgumentsTest, PortOptionIsTakenOutOfTheWindowOptions) {
    const auto parsed = ParseStartupArguments({"prog", "mf:+", "--port", "/dev/pts/3", "f:+"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->port, "/dev/pts/3");
    EXPECT_EQ(parsed->args, (std::vector<std::string>{"prog", "mf:+", "f:+"}));
    EXPECT_FALSE(parsed->help);

    const auto joined = ParseStartupArguments({"prog", "--port=COM5"});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->port, "COM5");
    EXPECT_EQ(joined->args, std::vector<std::string>{"prog"});

    EXPECT_FALSE(ParseStartupArguments({"prog", "--port"}));
    EXPECT_TRUE(ParseStartupArguments({"prog", "--help"})->help);
}

struct SlipCase {
    std::vector<std::string> args; // after argument 0
    const char* meant;             // nullptr: accepted (or ignored as before)
};

// Near-misses of the known words are refused; the window's options, their values in either case,
// Qt's own options with their values and arguments unlike any known word go through.
const SlipCase kSlipCases[] = {
    {{"mf:+", "MF:-", "f:+", "cc:-", "cF:-", "cp:+"}, nullptr},
    {{"--port", "mf+", "--port=-p", "--help", "-h", "--version"}, nullptr},
    {{"-platform", "offscreen", "-style", "cc", "-reverse", "-display", ":0"}, nullptr},
    {{"foo", "/tmp/klx56-v2.00.txt", "xyz:1", "-x", "-", "--"}, nullptr},
    {{"mfx:+"}, "mf:+"},
    {{"mf+"}, "mf:+"},
    {{"mf-"}, "mf:-"},
    {{"MF;+"}, "mf:+"},
    {{"fm:+"}, "mf:+"},
    {{"mf"}, "mf:+"},
    {{"mf:"}, "mf:+"},
    {{"mf:1"}, "mf:+"},
    {{"mf:++"}, "mf:+"},
    {{"f+"}, "f:+"},
    {{"cc-"}, "cc:-"},
    {{"cp:-", "cf -"}, "cf:-"},
    {{"-p", "/dev/ttyUSB0"}, "--port"},
    {{"-port", "/dev/ttyUSB0"}, "--port"},
    {{"--PORT=/dev/ttyUSB0"}, "--port"},
    {{"--prot", "/dev/ttyUSB0"}, "--port"},
    {{"--hlep"}, "--help"},
    {{"-help"}, "--help"},
    {{"-v"}, "--version"},
};

TEST(StartupArgumentsTest, NearMissesOfKnownWordsAreFound) {
    for (const SlipCase& c : kSlipCases) {
        std::vector<std::string> argv = {"klx56-update"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto slip = FindArgumentSlip(argv);
        const std::string shown = ::testing::PrintToString(c.args);
        if (!c.meant) {
            EXPECT_FALSE(slip) << shown << " taken for " << slip->meant;
            continue;
        }
        ASSERT_TRUE(slip) << shown;
        EXPECT_EQ(slip->meant, c.meant) << shown;
        EXPECT_EQ(slip->argument, c.args.front() == "cp:-" ? c.args[1] : c.args.front()) << shown;
    }
}

} // namespace
} // namespace klx::test
