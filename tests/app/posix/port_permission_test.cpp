// The hint both front ends give when the user may not open a port: it points to the udev rule
// where that is installed and to the group that owns the port everywhere.

#include "app/PortPermission.h"
#include "firmware/Catalogue.h"
#include "link/Failure.h"
#include "link/Notifications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace klx {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each name gets the process id, so parallel runs of this test binary never share a file under the
// test temp directory.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "klx_permission_" + std::to_string(::getpid()) + "_" + name;
}

TEST(PortPermission, HintNamesTheInstalledRuleOrTheWayToGetIt) {
    const std::string rule = TempPath(kUdevRuleName);
    // Writing the file is the only setup that makes the second candidate path exist, so the hint
    // should name that path.
    std::ofstream(rule) << "# rule\n";
    const std::string installed = PortPermissionHint({TempPath("none"), rule});
    EXPECT_THAT(installed, HasSubstr(rule));
    EXPECT_THAT(installed, HasSubstr("plug it in again"));
    EXPECT_THAT(installed, HasSubstr("\"dialout\""));

    // With no candidate present, the hint tells the user how to get the rule and names the rule
    // file instead of a path.
    const std::string missing = PortPermissionHint({TempPath("none")});
    EXPECT_THAT(missing, HasSubstr("install the klx56-update package"));
    EXPECT_THAT(missing, HasSubstr(kUdevRuleName));
    EXPECT_THAT(missing, HasSubstr("\"dialout\""));
    std::remove(rule.c_str());
}

// The access checks handed to AddPortPermissionHint: Denied reports a refused open, Allowed
// reports none.
bool Denied(const std::string&) {
    return true;
}
bool Allowed(const std::string&) {
    return false;
}
// Fails the test if called, which shows the access check is skipped for anything but a failed port
// open.
bool MustNotBeAsked(const std::string&) {
    ADD_FAILURE() << "the port was checked for a notification that is not about opening it";
    return true;
}

struct HintCase {
    const char* what;
    NotifyCode code;
    FailureCode value;
    bool (*accessDenied)(const std::string&);
    bool hinted;
};

// Of the four cases, only the first expects the hint, because it alone has a failed port open
// whose access check reports refusal.
TEST(PortPermission, OnlyARefusedOpenGainsTheHint) {
    const HintCase cases[] = {
        {"open refused for permission", NotifyCode::Failure, FailureCode::PortOpen, Denied, true},
        {"open failed otherwise", NotifyCode::Failure, FailureCode::PortOpen, Allowed, false},
        {"another failure", NotifyCode::Failure, FailureCode::PortIo, MustNotBeAsked, false},
        {"progress", NotifyCode::Progress, FailureCode::PortOpen, MustNotBeAsked, false},
    };
    for (const HintCase& c : cases) {
        NotificationOutcome out =
            DescribeNotification(c.code, ToInt(c.value), "ttyUSB0", Catalogue(), kNoSlot);
        const auto before = out.message;
        AddPortPermissionHint(out, c.code, ToInt(c.value), "ttyUSB0", c.accessDenied,
                              {TempPath("none")});
        if (c.hinted) {
            ASSERT_TRUE(out.message) << c.what;
            // rfind with start 0 matches only at the beginning, so this checks that the hint
            // follows the original message after a blank line.
            EXPECT_EQ(out.message->rfind(*before + "\n\nThis user is not allowed", 0), 0u)
                << c.what << ": " << *out.message;
            // The report keeps the failure's own text.
            EXPECT_THAT(*out.report, Not(HasSubstr("dialout"))) << c.what;
        } else {
            // This compares the optionals themselves, so an empty message must also stay empty.
            EXPECT_EQ(out.message, before) << c.what;
        }
    }
}

TEST(PortPermission, AccessIsDeniedOnlyForAPortThatExistsAndIsClosedToTheUser) {
    EXPECT_FALSE(PortAccessDenied(""));
    EXPECT_FALSE(PortAccessDenied(TempPath("no-such-port")));
    const std::string open = TempPath("open");
    std::ofstream(open) << "";
    EXPECT_FALSE(PortAccessDenied(open));
    // Root ignores file modes, so mode 0 would not deny it and this part runs only for other
    // users.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(open.c_str(), 0), 0);
        EXPECT_TRUE(PortAccessDenied(open));
    }
    std::remove(open.c_str());
}

} // namespace
} // namespace klx
