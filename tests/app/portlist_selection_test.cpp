/*
 * Tests the port-list helpers against fixed inputs. FillPortList reads a FixedDeviceMap through
 * the DeviceMapSource interface and must replace the list with the ports of entries whose device
 * name begins with \device\vcp, in any case, keeping map order. The recent-port helpers are
 * checked together. ParseRecentPorts keeps network names only, WithRecentPort puts a port at the
 * front, and RecentPortsText writes text that parses back to the same list. PortBoxList appends
 * recent ports after the system's ports.
 */
#include "app/PortList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace klx {
namespace {

// Gives back the same entries on every Read, so each case decides exactly what FillPortList sees.
class FixedDeviceMap : public DeviceMapSource {
public:
    explicit FixedDeviceMap(std::vector<DeviceMapEntry> entries) : entries_(std::move(entries)) {}
    std::vector<DeviceMapEntry> Read() const override { return entries_; }

private:
    std::vector<DeviceMapEntry> entries_;
};

struct SelectionCase {
    const char* name;
    std::vector<DeviceMapEntry> map;
    std::vector<std::string> expected;
};

// Printing only the name keeps gtest's failure output short instead of dumping both vectors.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class PortSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(PortSelection, ListsOnlyVcpPortsInMapOrder) {
    const SelectionCase& c = GetParam();
    // Stale content must go, whatever the map holds.
    std::vector<std::string> list = {"stale"};
    // Starting from "stale" proves the list is cleared first, since no expected list holds it.
    FillPortList(FixedDeviceMap(c.map), list);
    EXPECT_EQ(list, c.expected);
}

// The prefix counts only at the very start and with backslashes: "\\Device\\Serial\\device\\vcp0"
// has it only in the middle and is skipped, while "\\device\\vcp" alone matches.
const SelectionCase kSelectionCases[] = {
    {"VcpBesideOtherPort", {{"\\Device\\VCP0", "COM5"}, {"\\Device\\Serial0", "COM1"}}, {"COM5"}},
    {"OtherPortFirst", {{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM5"}}, {"COM5"}},
    {"UpperAndMixedCase",
     {{"\\DEVICE\\vcp3", "COM7"}, {"\\Device\\Vcp1", "COM8"}, {"\\device\\vcp0", "COM9"}},
     {"COM7", "COM8", "COM9"}},
    {"PrefixNotAtStart",
     {{"\\Device\\Serial\\device\\vcp0", "COM2"}, {"x\\device\\vcp1", "COM3"}},
     {}},
    {"ForwardSlashesDoNotMatch", {{"/device/vcp0", "COM4"}}, {}},
    {"PrefixAloneMatches", {{"\\device\\vcp", "COM6"}}, {"COM6"}},
    {"KeepsMapOrderAcrossSkippedEntries",
     {{"\\device\\vcp2", "/dev/ttyUSB2"},
      {"\\device\\cdc_acm0", "/dev/ttyACM0"},
      {"\\device\\vcp0", "/dev/ttyUSB0"},
      {"\\device\\serial82500", "/dev/ttyS0"},
      {"\\device\\vcp1", "/dev/ttyUSB1"}},
     {"/dev/ttyUSB2", "/dev/ttyUSB0", "/dev/ttyUSB1"}},
    {"EmptyMap", {}, {}},
};

// Each instance is named after its case, such as
// Maps/PortSelection.ListsOnlyVcpPortsInMapOrder/EmptyMap, so names must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Maps, PortSelection, testing::ValuesIn(kSelectionCases),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return std::string(info.param.name);
                         });

// The recent network ports of the window: newest first, each once whatever its case, no more
// than five, only network names; offered after the system's ports.
TEST(RecentPorts, NewestFirstOnceEachAndNoMoreThanFive) {
    EXPECT_EQ(ParseRecentPorts("  socket://a:1\trfc2217://b:2 COM5 /dev/ttyUSB0 SOCKET://A:1\n"),
              (std::vector<std::string>{"socket://a:1", "rfc2217://b:2"}));
    EXPECT_EQ(ParseRecentPorts("socket://h:1 socket://h:2 socket://h:3 socket://h:4 socket://h:5 "
                               "socket://h:6"),
              (std::vector<std::string>{"socket://h:1", "socket://h:2", "socket://h:3",
                                        "socket://h:4", "socket://h:5"}));
    EXPECT_TRUE(ParseRecentPorts("").empty());

    const std::vector<std::string> five{"socket://h:1", "socket://h:2", "socket://h:3",
                                        "socket://h:4", "socket://h:5"};
    const struct {
        const char* what;
        std::string port;
        std::vector<std::string> expected;
    } cases[] = {
        {"a new one pushes the oldest out",
         "rfc2217://b:2",
         {"rfc2217://b:2", "socket://h:1", "socket://h:2", "socket://h:3", "socket://h:4"}},
        {"a known one moves to the front",
         "socket://h:4",
         {"socket://h:4", "socket://h:1", "socket://h:2", "socket://h:3", "socket://h:5"}},
        {"in another case it is the same one, spelt as last used",
         "SOCKET://H:3",
         {"SOCKET://H:3", "socket://h:1", "socket://h:2", "socket://h:4", "socket://h:5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> recent = WithRecentPort(five, c.port);
        EXPECT_EQ(recent, c.expected);
        // The written text must parse back to the same list, case and order included.
        EXPECT_EQ(ParseRecentPorts(RecentPortsText(recent)), recent);
    }

    EXPECT_EQ(PortBoxList({"/dev/ttyUSB0", "socket://a:1"}, {"socket://b:2", "Socket://A:1"}),
              (std::vector<std::string>{"/dev/ttyUSB0", "socket://a:1", "socket://b:2"}));
}

} // namespace
} // namespace klx
