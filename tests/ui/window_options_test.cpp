// The window options, the per-user internal-mode switch and the layout they give.

#include "WindowFixture.h"

#include "app/Options.h"

namespace klx::test {
namespace {

// One row of the GetParamValue table: the argument list as a program receives it, the key with its
// colon, the default and the expected value; a null expected marks the one case that is checked by
// length instead.
struct ParamCase {
    const char* name;
    std::vector<std::string> args; // argument 0 included
    const char* key;
    const char* defaultValue;
    const char* expected;
};

// Lets gtest print a failing case by its name alone, not as the raw bytes of the struct.
void PrintTo(const ParamCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows pin the lookup rules. Argument 0 is never searched. The key matches only as a prefix,
// with ASCII letters matched regardless of case and the non-ASCII pair in OnlyAsciiLettersFold not
// matched. An argument that is the key alone is skipped. The first argument with a value wins, and
// its whole rest is the value. With no match the default comes back, so "f;+" gives "-".
const ParamCase kParamCases[] = {
    {"Absent", {"prog"}, "mf:", "", ""},
    {"AbsentGivesDefault", {"prog", "cc:-"}, "f:", "-", "-"},
    {"Plain", {"prog", "mf:+"}, "mf:", "", "+"},
    {"UpperCaseKey", {"prog", "MF:+"}, "mf:", "", "+"},
    {"MixedCaseKey", {"prog", "Mf:-"}, "mf:", "", "-"},
    {"ArgumentZeroNotLookedAt", {"mf:+"}, "mf:", "", ""},
    {"KeyAloneSkippedLaterFound", {"prog", "mf:", "mf:-"}, "mf:", "", "-"},
    {"FirstMatchWins", {"prog", "mf:x", "mf:+"}, "mf:", "", "x"},
    {"WholeRestIsTheValue", {"prog", "mf:+x"}, "mf:", "", "+x"},
    {"KeyNotAtTheStart", {"prog", "xmf:+"}, "mf:", "", ""},
    {"OnlyAsciiLettersFold", {"prog", "\xC4:+"}, "\xE4:", "", ""},
    {"NonLetterExact", {"prog", "f;+"}, "f:", "-", "-"},
    {"ValueCutAt1000", {"prog", "f:" + std::string(1200, 'a')}, "f:", "", nullptr}, // checked below
};

class ParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamTest, Value) {
    const ParamCase& c = GetParam();
    const std::string value = GetParamValue(c.args, c.key, c.defaultValue);
    // ValueCutAt1000 passes 1200 'a' after "f:", and exactly the first 1000 must come back.
    if (c.expected == nullptr)
        EXPECT_EQ(value, std::string(1000, 'a'));
    else
        EXPECT_EQ(value, c.expected);
}

// Each case's name becomes the test's name, so names in the table must stay unique and be valid
// test identifiers.
INSTANTIATE_TEST_SUITE_P(GetParamValue, ParamTest, ::testing::ValuesIn(kParamCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OptionCase {
    const char* name;
    QVariant intern; // invalid: no value stored
    std::vector<std::string> args;
    // 0 is the normal mode, 1 the internal mode and 2 the internal mode with the file functions,
    // as the layout checks below read it.
    int userLevel;
    bool format;
    bool checkClass;
    bool checkFirmware;
    bool checkPlatform;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

// In these rows only the stored value 9071 gives the internal mode; 9072, the string "9071x" and
// no value leave f:, cc:, cf: and cp: without effect. In the internal mode "f:+" raises the level
// to 2 but "f:x" does not, and a check is turned off only by exactly "-". The format needs exactly
// "+" in the first "mf:" argument that has a value, for any mode, so "mf:x" then "mf:+" gives
// false, and "mf:", "mf:-", "mf:+" gives false too.
const OptionCase kOptionCases[] = {
    {"NormalNoArgs", QVariant(), {}, 0, false, true, true, true},
    {"NormalIgnoresInternalOptions",
     QVariant(),
     {"f:+", "cc:-", "cf:-", "cp:-"},
     0,
     false,
     true,
     true,
     true},
    {"NormalFormat", QVariant(), {"mf:+"}, 0, true, true, true, true},
    {"OtherAccessValue", QVariant(9072), {"f:+", "cc:-"}, 0, false, true, true, true},
    {"AccessValueNotAnInteger", QVariant("9071x"), {"f:+"}, 0, false, true, true, true},
    {"InternalNoArgs", QVariant(9071), {}, 1, false, true, true, true},
    {"InternalFileFunctions", QVariant(9071), {"f:+"}, 2, false, true, true, true},
    {"InternalFileValueNotPlus", QVariant(9071), {"f:x"}, 1, false, true, true, true},
    {"InternalChecksOff", QVariant(9071), {"cc:-", "cf:-", "cp:-"}, 1, false, false, false, false},
    {"InternalCheckOnlyByMinus",
     QVariant(9071),
     {"cc:+", "cf:", "cp:--"},
     1,
     false,
     true,
     true,
     true},
    {"UpperCaseFormat", QVariant(), {"MF:+"}, 0, true, true, true, true},
    {"FirstFormatArgumentWins", QVariant(), {"mf:x", "mf:+"}, 0, false, true, true, true},
    {"FormatValueMustBeExact", QVariant(), {"mf:+x"}, 0, false, true, true, true},
    {"FormatKeyAloneSkipped", QVariant(9071), {"mf:", "mf:-", "mf:+"}, 1, false, true, true, true},
};

// Each case builds its own window through the fixture, so no state carries over between rows.
class OptionTest : public WindowTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionTest, SettingsAndLayout) {
    const OptionCase& c = GetParam();
    Create(c.args, c.intern);
    const StartupOptions& options = window->Options();
    EXPECT_EQ(options.userLevel, static_cast<UserLevel>(c.userLevel));
    EXPECT_EQ(options.update.format, c.format);
    EXPECT_EQ(options.update.checkClass, c.checkClass);
    EXPECT_EQ(options.update.checkFirmware, c.checkFirmware);
    EXPECT_EQ(options.update.checkPlatform, c.checkPlatform);

    const bool internal = c.userLevel > 0;
    // The read-info-only box and the report are shown only in the internal modes, and the box
    // always starts unchecked.
    EXPECT_EQ(window->ReadInfoOnlyBox()->isHidden(), !internal);
    EXPECT_FALSE(window->ReadInfoOnlyBox()->isChecked());
    EXPECT_EQ(report->isHidden(), !internal);
    // The status line shows "F" exactly when the format option is on.
    EXPECT_EQ(window->StatusText(), c.format ? "F" : "");

    const bool files = c.userLevel == 2;
    EXPECT_EQ(window->FileButton()->isHidden(), !files);
    EXPECT_EQ(window->FileVersionAction()->isVisible(), files);
    EXPECT_EQ(window->CheckPortAction()->isVisible(), internal);
    EXPECT_TRUE(window->FirmwareAction()->isVisible());
    // With the file button shown, the update and file buttons each get half of the close button's
    // width, and the file button starts 8 px after the update button; a 101 px close button gives
    // 50 and 50, with the file button at update x + 58.
    const int closeWidth = window->CloseButton()->width();
    if (files) {
        EXPECT_EQ(window->UpdateButton()->width(), closeWidth / 2);
        EXPECT_EQ(window->FileButton()->width(), closeWidth / 2);
        EXPECT_EQ(window->FileButton()->x(),
                  window->UpdateButton()->x() + window->UpdateButton()->width() + 8);
    } else {
        EXPECT_EQ(window->UpdateButton()->width(), closeWidth);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, OptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace klx::test
