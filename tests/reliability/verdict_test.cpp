// The soak's judge: a success must be refused whenever the logger does not hold exactly the
// image, and a failure must be refused when the logger holds it all and has confirmed it.

#include "Verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klx::soak {
namespace {

const std::vector<std::string> kImage = {":40A", ":40B", ":40C"};
constexpr uint16_t kClass = 26118;

SimEvidence Updated(std::vector<std::string> records) {
    SimEvidence sim;
    sim.records = std::move(records);
    sim.updateCompleted = true;
    sim.formatClosedAfterUpdate = true;
    sim.classAfterRestart = kClass;
    return sim;
}

TEST(SoakVerdict, SuccessAgreesOnlyWithTheWholeImageConfirmed) {
    struct Case {
        const char* what;
        SimEvidence sim;
        bool format;
        bool successDue;
    };
    SimEvidence noRestart = Updated(kImage);
    noRestart.updateCompleted = false;
    SimEvidence otherClass = Updated(kImage);
    otherClass.classAfterRestart = 26113;
    SimEvidence formatOpen = Updated(kImage);
    formatOpen.formatClosedAfterUpdate = false;
    const Case cases[] = {
        {"whole image", Updated(kImage), false, true},
        {"whole image, format closed", Updated(kImage), true, true},
        {"a record missing", Updated({":40A", ":40C"}), false, false},
        {"a record twice", Updated({":40A", ":40B", ":40B", ":40C"}), false, false},
        {"records out of order", Updated({":40B", ":40A", ":40C"}), false, false},
        {"a byte differs", Updated({":40A", ":40b", ":40C"}), false, false},
        {"an old session left in front", Updated({":40A", ":40A", ":40B", ":40C"}), false, false},
        {"no restart", noRestart, false, false},
        {"other class after the restart", otherClass, false, false},
        {"format not closed", formatOpen, true, false},
        {"format not closed, none asked", formatOpen, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SuccessIsDue(c.sim, kImage, kClass, c.format), c.successDue) << c.what;
        // Exactly one of the two outcomes agrees.
        EXPECT_EQ(CheckAgreement(true, c.sim, kImage, kClass, c.format).empty(), c.successDue)
            << c.what;
        EXPECT_EQ(CheckAgreement(false, c.sim, kImage, kClass, c.format).empty(), !c.successDue)
            << c.what;
    }
}

} // namespace
} // namespace klx::soak
