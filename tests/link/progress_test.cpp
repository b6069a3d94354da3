// Progress percentages: arithmetic of the original (wrapping 32-bit product, truncation, clamp),
// a division by zero that is absorbed, and a notification only when the value changes.

#include "link/Progress.h"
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

// Lets gtest print a case by its name when an assertion fails.
void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressPercent : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressPercent, PercentFromPositionAndMaximum) {
    RecordingSink sink;
    Progress progress(&sink);
    // Start from a value other than the expected one, so that the result is posted.
    const int32_t before = GetParam().percent == 99 ? 0 : 99;
    // Set(1,1) gives 99, as the Complete case shows, so the Set under test has to move the value
    // away from 99.
    if (before != 0)
        progress.Set(1, 1);
    ASSERT_EQ(progress.Percent(), before);
    // Only notifications posted from here on are compared, and there must be exactly one, carrying
    // the new percent.
    const size_t postedBefore = sink.Posted().size();
    progress.Set(GetParam().position, GetParam().maximum);
    EXPECT_EQ(progress.Percent(), GetParam().percent);
    const auto posted = sink.Posted();
    EXPECT_EQ(std::vector<Notification>(posted.begin() + postedBefore, posted.end()),
              (std::vector<Notification>{{NotifyCode::Progress, GetParam().percent}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressPercent,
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

TEST(ProgressPosting, OnlyChangesArePosted) {
    auto sink = std::make_shared<RecordingSink>();
    Progress progress(sink.get());
    progress.Reset();
    // Set(0,10) and Set(5,0) give 0, so nothing changes; Set(3,10) posts 29, the repeat posts
    // nothing, and Set(4,10) posts 39. Reset posts nothing but forgets the 39, so the next
    // Set(0,10) is silent and Set(4,10) posts 39 again.
    progress.Set(0, 10);
    progress.Set(5, 0);
    progress.Set(3, 10);
    progress.Set(3, 10);
    progress.Set(4, 10);
    progress.Reset();
    progress.Set(0, 10);
    progress.Set(4, 10);
    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NotifyCode::Progress, 29},
                                                         {NotifyCode::Progress, 39},
                                                         {NotifyCode::Progress, 39}}));
}

} // namespace
} // namespace klx::test
