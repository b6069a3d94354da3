/*
 * Checks IsPortChange against every entry of the shared kPortEventCases table, tracing each case
 * by its action and subsystem.
 */
#include "app/PortList.h"
#include "tests/app/PortEventCases.h"

#include <gtest/gtest.h>

#include <string>

namespace klx {
namespace {

TEST(PortChange, OnlyArrivalAndRemovalOfTtysCount) {
    for (const PortEventCase& c : kPortEventCases) {
        SCOPED_TRACE(std::string(c.action) + "/" + c.subsystem);
        EXPECT_EQ(IsPortChange(c.action, c.subsystem), c.portChange);
    }
}

} // namespace
} // namespace klx
