// --slot NAME=PORT: split at the first "=", the port kept whole (by-path names hold colons,
// network names a scheme); a slot without name, port or "=" and two slots of one name or one
// port are refused.

#include "app/SlotOption.h"

#include <gmock/gmock.h>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

// A null name marks a refused text, and why is then a piece its reason must hold. "odd=name=x"
// shows the split at the first "=", with everything after it kept as the port.
TEST(SlotOption, ParsesNameAndPortOrSaysWhyNot) {
    const struct {
        const char* text;
        const char* name; // null: refused
        const char* port;
        const char* why;
    } cases[] = {
        {"A1=/dev/ttyUSB0", "A1", "/dev/ttyUSB0", ""},
        {"left=/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", "left",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", ""},
        {"net=socket://127.0.0.1:4001", "net", "socket://127.0.0.1:4001", ""},
        {"odd=name=x", "odd", "name=x", ""},
        {"A1", nullptr, nullptr, "has no \"=\""},
        {"/dev/ttyUSB0", nullptr, nullptr, "has no \"=\""},
        {"=/dev/ttyUSB0", nullptr, nullptr, "no name"},
        {"A1=", nullptr, nullptr, "no port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        // On refusal the result is empty and why is filled in.
        const auto slot = ParseSlotOption(c.text, why);
        if (!c.name) {
            EXPECT_FALSE(slot.has_value());
            EXPECT_THAT(why, HasSubstr(c.why));
            continue;
        }
        // ASSERT here stops the case before slot-> would be reached on an empty result.
        ASSERT_TRUE(slot.has_value()) << why;
        EXPECT_EQ(slot->name, c.name);
        EXPECT_EQ(slot->port, c.port);
    }
}

// The conflict message names the first entry found to repeat an earlier one. With three spellings
// of one network port, B (LOCALHOST) is named, not C. Likewise "ttyUSB0" is named for B, because
// it is the same port as A's "/dev/ttyUSB0".
TEST(SlotOption, TwoSlotsOfOneNameOrOnePortAreRefused) {
    const struct {
        const char* what;
        std::vector<StationSlot> slots;
        const char* conflict; // null: none
    } cases[] = {
        {"distinct", {{"A", "/dev/ttyUSB0"}, {"B", "/dev/ttyUSB1"}}, nullptr},
        {"one name twice", {{"A", "/dev/ttyUSB0"}, {"A", "/dev/ttyUSB1"}}, "\"A\" is given"},
        {"one port twice",
         {{"A", "/dev/ttyUSB0"}, {"B", "/dev/ttyUSB0"}},
         "\"/dev/ttyUSB0\" is given to more than one slot"},
        {"one port by two spellings",
         {{"A", "/dev/ttyUSB0"}, {"B", "ttyUSB0"}},
         "\"ttyUSB0\" is given"},
        {"network names kept whole", {{"A", "socket://h:1"}, {"B", "socket://h:2"}}, nullptr},
        {"one network name twice",
         {{"A", "socket://h:1"}, {"B", "socket://h:1"}},
         "\"socket://h:1\" is given"},
        {"one network port by three spellings",
         {{"A", "socket://127.0.0.1:4001"},
          {"B", "socket://LOCALHOST:4001"},
          {"C", "socket://127.0.0.1:04001"}},
         "\"socket://LOCALHOST:4001\" is given to more than one slot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto conflict = SlotConflict(c.slots);
        // The message after << is built only when the expectation fails, that is, only when
        // conflict holds a value, so *conflict never reads an empty optional.
        if (!c.conflict)
            EXPECT_FALSE(conflict.has_value()) << *conflict;
        else
            EXPECT_THAT(conflict.value_or(""), HasSubstr(c.conflict));
    }
}

} // namespace
} // namespace klx::test
