// Progress percentages: arithmetic of the original (wrapping 32-bit product, truncation, clamp),
// a division by zero that is absorbed, and a notification only when the value changes.

#include "tests/link/TestWorker.h"
#include "tests/support/RecordingSink.h"

#include <climits>
#include <gtest/gtest.h>

namespace klx::test {
namespace {

struct ProgressCase {
    const char* name;
    int32_t position;
    int32_t maximum;
    int32_t percent;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

class CommThreadProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(CommThreadProgress, PercentFromPositionAndMaximum) {
    auto sink = std::make_shared<RecordingSink>();
    TestWorker worker(sink, 0, "p");
    worker.FnProgres = -1; // so that every result is posted
    worker.SetProgress(GetParam().position, GetParam().maximum);
    EXPECT_EQ(worker.FnProgres, GetParam().percent);
    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NOTIFY_PROGRESS, GetParam().percent}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommThreadProgress,
                         ::testing::Values(ProgressCase{"Half", 1, 2, 49},
                                           ProgressCase{"Complete", 10, 10, 99},
                                           ProgressCase{"Beyond", 30, 10, 99},
                                           ProgressCase{"Negative", -1, 10, 0},
                                           ProgressCase{"ZeroMaximum", 5, 0, 0},
                                           // 50,000,000 * 99 wraps to 655,032,704 in 32 bits.
                                           ProgressCase{"ProductWraps", 50'000'000, 100'000'000, 6},
                                           ProgressCase{"QuotientOverflows", INT32_MIN, -1, 0},
                                           ProgressCase{"NegativeMaximum", -5, -10, 49}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommThreadProgressPosting, OnlyChangesArePosted) {
    auto sink = std::make_shared<RecordingSink>();
    TestWorker worker(sink, 0, "p");
    worker.ResetProgress();
    worker.SetProgress(0, 10);
    worker.SetProgress(5, 0);
    worker.SetProgress(3, 10);
    worker.SetProgress(3, 10);
    worker.SetProgress(4, 10);
    worker.ResetProgress();
    worker.SetProgress(0, 10);
    worker.SetProgress(4, 10);
    EXPECT_EQ(sink->Posted(),
              (std::vector<Notification>{
                  {NOTIFY_PROGRESS, 29}, {NOTIFY_PROGRESS, 39}, {NOTIFY_PROGRESS, 39}}));
}

} // namespace
} // namespace klx::test
