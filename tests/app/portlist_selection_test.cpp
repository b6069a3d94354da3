#include "app/PortList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace klx {
namespace {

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

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class PortSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(PortSelection, ListsOnlyVcpPortsInMapOrder) {
    const SelectionCase& c = GetParam();
    // Stale content must go, whatever the map holds.
    std::vector<std::string> list = {"stale"};
    FillPortList(FixedDeviceMap(c.map), list);
    EXPECT_EQ(list, c.expected);
}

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

INSTANTIATE_TEST_SUITE_P(Maps, PortSelection, testing::ValuesIn(kSelectionCases),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace klx
