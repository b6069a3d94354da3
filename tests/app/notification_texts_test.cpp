// What a front end shows for each notification.

#include "app/NotificationTexts.h"

#include "firmware/Catalogue.h"
#include "link/net/ComPortControl.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

// One table row: the code and value given to DescribeNotification and the exact report, status and
// message texts expected back. The name becomes the test's own name through the lambda after each
// table.
struct TextCase {
    const char* name;
    int32_t code;
    int32_t value;
    const char* report; // nullptr: no report line
    // A null status or message likewise expects that field to be empty, because Opt turns a null
    // pointer into std::nullopt.
    const char* status;
    const char* message;
};

// The fixture keeps no state of its own. Each TextCase row runs once through
// AreExactlyTheSystemsTexts.
class ReportAndStatusTexts : public ::testing::TestWithParam<TextCase> {};

// The built-in images only; notifications 0 and 26 name the image of the run's chosen slot.
const Catalogue kCatalogue;

// The tables give codes as numbers, unknown ones included.
NotificationOutcome Describe(int32_t code, int32_t value, int32_t chosenSlot = kNoSlot) {
    // Every call through this helper uses "p" as the port name, so port-name texts are checked
    // only in the table. The chosen slot defaults to kNoSlot unless a test passes one, as the
    // success and header tests do.
    return DescribeNotification(static_cast<NotifyCode>(code), value, "p", kCatalogue, chosenSlot);
}

// Maps a null pointer to std::nullopt and any other text to an engaged optional. A nullptr row
// therefore expects the field to be absent, not to hold an empty string.
std::optional<std::string> Opt(const char* s) {
    return s ? std::optional<std::string>(s) : std::nullopt;
}

TEST_P(ReportAndStatusTexts, AreExactlyTheSystemsTexts) {
    const auto& c = GetParam();
    // The port name is the one the PortOpen failure text quotes. Slot 6 is the chosen slot, whose
    // image codes 0 and 26 name as "KLX56 V2.00". Slot 1, used further down, gives "KLX56 V1.08"
    // instead.
    const auto out = DescribeNotification(static_cast<NotifyCode>(c.code), c.value, "/dev/ttyUSB0",
                                          kCatalogue, 6);
    // Every row in both tables is a known code. Unknown codes are covered by
    // UnknownCodesChangeNothing.
    EXPECT_TRUE(out.known);
    EXPECT_EQ(out.report, Opt(c.report));
    EXPECT_EQ(out.status, Opt(c.status));
    EXPECT_EQ(out.message, Opt(c.message));
}

// kSame is only a null pointer. Wherever a row uses it, Opt gives std::nullopt and the outcome
// must have no text in that field; the report text is not carried over.
constexpr const char* kSame = nullptr;

// Numbers are printed in decimal whatever form the row gives them in: 0xC802 prints as 51202, and
// 0x0208 prints as "Version 2.8", the high byte then the low byte. The conversion line pads 3 to
// two places as " 3", giving the double space. For code 41, RemarkValue packs the setting, the
// value asked for and the value set: {kSetBaudRate, 9600, 19200} reads "set the baud rate to
// 19200; asked for 9600".
INSTANTIATE_TEST_SUITE_P(
    Notifications, ReportAndStatusTexts,
    ::testing::Values(
        TextCase{"Success", 0, 0, "Update KLX56 V2.00 succesfully completed.",
                 "Update KLX56 V2.00 succesfully completed.",
                 "Update KLX56 V2.00 succesfully completed."},
        TextCase{"Progress", 1, 42, "Progress 42%", kSame, kSame},
        TextCase{"EchoMismatch", 11, 17, "Aborted because programming error at line 17 !",
                 "Aborted because programming error at line 17 !", kSame},
        TextCase{"Conversion", 12, 3, "Aborted because conversion error at line  3 !", kSame,
                 kSame},
        TextCase{"CommRestart", 13, 0, "Repeat update because communication error!",
                 "Repeat update because communication error!", kSame},
        TextCase{"Class", 20, 26118, "Class 26118 [KLX56]", kSame, kSame},
        TextCase{"BootloaderClass", 20, 0xC802, "Class 51202 [BL3]", kSame, kSame},
        TextCase{"Version", 21, 0x0208, "Version 2.8", kSame, kSame},
        TextCase{"Platform", 22, 12, "Platform 12 [F5328 A]", kSame, kSame},
        TextCase{"UnknownPlatform", 22, 0xFFFF, "Platform 65535 [?]", kSame, kSame},
        TextCase{"Print", 23, 18, "Print 18 [A9]", kSame, kSame},
        TextCase{"Info", 24, 4660, "Info 4660", kSame, kSame},
        TextCase{"UpdateClass", 25, 26118, "Update class 26118 [KLX56]", kSame, kSame},
        TextCase{"ProgrammingStart", 26, 0, "Update KLX56 V2.00 BL3.0", "Update KLX56 V2.00 BL3.0",
                 kSame},
        TextCase{"Candidate", 27, 1, "Check KLX56 V1.08 BL2.0", kSame, kSame},
        TextCase{"Format", 31, 0, "Format..", "Format..", kSame},
        TextCase{"NetworkRoundTrip", 40, 3, "network port, round trip 3 ms", kSame, kSame},
        TextCase{"ControlUnconfirmed", 41, 5,
                 "the device server did not confirm DTR/RTS (SET-CONTROL); going on", kSame, kSame},
        TextCase{"BaudUnconfirmed", 41, 1,
                 "the device server did not confirm the baud rate (SET-BAUDRATE); going on", kSame,
                 kSame},
        TextCase{"LineEchoes", 42, 0,
                 "the line echoes what is sent: no logger answered (a loopback plug, or a device "
                 "server that returns what it gets?)",
                 kSame, kSame},
        TextCase{"DtrSetOtherwise", 41,
                 comport::RemarkValue({comport::kSetControl, comport::kControlDtrOn,
                                       comport::kControlDtrOff}),
                 "the device server set DTR off; asked for on; going on", kSame, kSame},
        TextCase{"RtsAnsweredWithDtr", 41,
                 comport::RemarkValue({comport::kSetControl, comport::kControlRtsOff,
                                       comport::kControlDtrOn}),
                 "the device server set DTR on; asked for RTS off; going on", kSame, kSame},
        TextCase{"BaudSetOtherwise", 41, comport::RemarkValue({comport::kSetBaudRate, 9600, 19200}),
                 "the device server set the baud rate to 19200; asked for 9600; going on", kSame,
                 kSame},
        TextCase{"ParitySetOtherwise", 41, comport::RemarkValue({comport::kSetParity, 1, 3}),
                 "the device server set parity even; asked for none; going on", kSame, kSame},
        TextCase{"StopBitsSetOtherwise", 41, comport::RemarkValue({comport::kSetStopSize, 1, 3}),
                 "the device server set 1.5 stop bits; asked for 1; going on", kSame, kSame},
        TextCase{"DataBitsSetOtherwise", 41, comport::RemarkValue({comport::kSetDataSize, 8, 7}),
                 "the device server set 7 data bits; asked for 8; going on", kSame, kSame}),
    [](const auto& info) { return std::string(info.param.name); });

// Code 10 carries a failure reason as its value. Most reasons fill all three fields with the same
// text. Reason 43 gives only a message, and 44 gives a report and status but no message. Reasons 0
// and 30 both give the fatal-exception text.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReportAndStatusTexts,
    ::testing::Values(
        TextCase{"PortOpen", 10, 10, "Aborted because serial port \"/dev/ttyUSB0\" is not ready!",
                 "Aborted because serial port \"/dev/ttyUSB0\" is not ready!",
                 "Aborted because serial port \"/dev/ttyUSB0\" is not ready!"},
        TextCase{"PortIo", 10, 11, "Aborted because error when reading/writing to serial port!",
                 "Aborted because error when reading/writing to serial port!",
                 "Aborted because error when reading/writing to serial port!"},
        TextCase{"Cancelled", 10, 20, "Process cancelled!", "Process cancelled!",
                 "Process cancelled!"},
        TextCase{"NoUpdate", 10, 40, "Aborted because no update is available for this logger!",
                 "Aborted because no update is available for this logger!",
                 "Aborted because no update is available for this logger!"},
        TextCase{"LastLine", 10, 42, "Aborted because last line is wrong !",
                 "Aborted because last line is wrong !", "Aborted because last line is wrong !"},
        TextCase{"Conversion", 10, 43, kSame, kSame, "Aborted because conversion error!"},
        TextCase{"Programming", 10, 44, "Repeat because programming error!",
                 "Repeat because programming error!", kSame},
        TextCase{"NotSuccessful", 10, 45, "Update was not successfull!",
                 "Update was not successfull!", "Update was not successfull!"},
        TextCase{"InvalidAnswer", 10, 46,
                 "Aborted because the logger transmitted an invalid answer!",
                 "Aborted because the logger transmitted an invalid answer!",
                 "Aborted because the logger transmitted an invalid answer!"},
        TextCase{"NoMatch", 10, 47,
                 "There is no update available or the logger has another update ID!",
                 "There is no update available or the logger has another update ID!",
                 "There is no update available or the logger has another update ID!"},
        TextCase{"Format", 10, 60, "Format was not successfull!", "Format was not successfull!",
                 "Format was not successfull!"},
        TextCase{"ReadInfo", 10, 70, "Only read update info!", "Only read update info!",
                 "Only read update info!"},
        TextCase{"Unexpected", 10, 0, "Fatal Exception has occurred!",
                 "Fatal Exception has occurred!", "Fatal Exception has occurred!"},
        TextCase{"Communication", 10, 30, "Fatal Exception has occurred!",
                 "Fatal Exception has occurred!", "Fatal Exception has occurred!"}),
    [](const auto& info) { return std::string(info.param.name); });

// A final notification ends the run whether it succeeds or fails. Success fills the bar to 100 and
// stays silent. Failure reason 40 beeps and asks for no restart.
TEST(NotificationReactions, FinalNotificationsGoIdleAndFailuresBeep) {
    const auto success = Describe(0, 0, 1);
    EXPECT_EQ(success.progress, 100);
    EXPECT_TRUE(success.setIdle);
    EXPECT_FALSE(success.beep);
    EXPECT_EQ(success.message, "Update KLX56 V1.08 succesfully completed.");

    const auto failure = Describe(10, 40);
    EXPECT_TRUE(failure.setIdle);
    EXPECT_TRUE(failure.beep);
    EXPECT_EQ(failure.restart, RestartKind::None);
}

// Both restart kinds skip the message box. Communication restart (13) keeps the run going and
// shows the status before the report line. Programming restart comes from failure reason 44; it
// idles and keeps the usual report-then-status order.
TEST(NotificationReactions, RestartsAndTheirOrder) {
    const auto comm = Describe(13, 0);
    EXPECT_EQ(comm.restart, RestartKind::Communication);
    EXPECT_TRUE(comm.statusBeforeReport);
    EXPECT_FALSE(comm.setIdle);
    EXPECT_FALSE(comm.message);

    const auto programming = Describe(10, 44);
    EXPECT_EQ(programming.restart, RestartKind::Programming);
    EXPECT_TRUE(programming.setIdle);
    EXPECT_FALSE(programming.statusBeforeReport);
    EXPECT_FALSE(programming.message);
}

// The value 57 drives both the bar and the title "57%" and leaves the run going.
TEST(NotificationReactions, ProgressSetsBarAndTitle) {
    const auto out = Describe(1, 57);
    EXPECT_EQ(out.progress, 57);
    EXPECT_EQ(out.title, "57%");
    EXPECT_FALSE(out.setIdle);
}

// The codes lie between and around the known ones. Each must come back unknown with no text,
// progress, title, idle or beep. Streaming the code names the failing one.
TEST(NotificationReactions, UnknownCodesChangeNothing) {
    for (int32_t code : {2, 14, 28, 30, 32, -1}) {
        const auto out = Describe(code, 5);
        EXPECT_FALSE(out.known) << code;
        EXPECT_FALSE(out.report || out.status || out.message || out.progress || out.title);
        EXPECT_FALSE(out.setIdle || out.beep);
    }
}

// With no slot chosen, code 26 fills the header with "?" and zero versions instead of an image's
// name.
TEST(NotificationReactions, WithoutAChoiceTheHeaderTextsShowUnknownNames) {
    EXPECT_EQ(Describe(26, 0, kNoSlot).report, "Update ? V0.00 BL0.0");
}

// 0x10000 + 26118 = 91654. The printed number is the whole value, while the name comes from the
// low 16 bits, 26118, which is KLX56.
TEST(NotificationReactions, NamesComeFromTheLowWordNumbersFromTheWholeValue) {
    EXPECT_EQ(Describe(20, 0x10000 + 26118).report, "Class 91654 [KLX56]");
}

// One expected report line: the hour, minute and second and the text passed in, and the whole line
// that must come out.
struct ReportLineCase {
    int h, m, s;
    const char* text;
    const char* line;
};

TEST(ReportLine, TimeStampArrowAndText) {
    const ReportLineCase cases[] = {
        {14, 5, 9, "Progress 5%", "14-05-09 -> Progress 5%"},
        {0, 0, 0, "", "00-00-00 -> "},
        {23, 59, 59, "x", "23-59-59 -> x"},
    };
    // Each time field is two zero-padded digits joined by hyphens, then " -> " and the text. Even
    // empty text keeps the arrow and its trailing space.
    for (const auto& c : cases)
        EXPECT_EQ(FormatReportLine(c.h, c.m, c.s, c.text), c.line);
    // The current time cannot be fixed here, so only the shape is checked: 8 characters of time, 4
    // of arrow and 3 of "abc" make 15. Index 2 is the first hyphen and everything from index 8 is
    // the arrow and text.
    const std::string now = FormatReportLineNow("abc");
    ASSERT_EQ(now.size(), 15u);
    EXPECT_EQ(now.substr(2, 1), "-");
    EXPECT_EQ(now.substr(8), " -> abc");
}

} // namespace
} // namespace klx
