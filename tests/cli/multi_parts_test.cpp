// The pieces of an update on several ports: the record a run leaves, its JSON and summary row,
// the port watcher of the station, the combined exit status and the refusal of a port given
// twice.

#include "app/JsonLines.h"
#include "app/PortWatcher.h"
#include "app/RunController.h"
#include "app/RunRecord.h"
#include "cli/Commands.h"
#include "cli/LiveBoard.h"
#include "cli/MultiUpdate.h"
#include "cli/PrefixedConsole.h"
#include "cli/SummaryTable.h"
#include "firmware/DeviceTables.h"
#include "link/Failure.h"
#include "tests/support/WrittenText.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace klx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Feeds the notifications to a controller (no run started) and the record.
RunRecord RecordOf(const std::vector<Notification>& stream, int32_t maxRepeats = -1) {
    // The repeat budget passed in decides when a failure is retried and when it ends the run; the
    // cases below pass 0 and 1 to see the budget used up, and -1 where it plays no part.
    RunControllerSetup setup;
    setup.maxRepeats = maxRepeats;
    RunController controller(setup);
    // One port name serves both the record and each Handle call, so what the controller decides is
    // filed under the same port the record is for.
    RunRecord record("/dev/ttyX");
    // Each notification first goes through controller.Handle; its answer, the notification and the
    // controller itself are then given to Take, so the record sees what the controller made of
    // every step.
    for (const Notification& n : stream)
        record.Take(n, controller.Handle(n, "/dev/ttyX"), controller);
    return record;
}

TEST(RunRecord, GathersTheBoardAndTheOutcomeFromTheNotifications) {
    // The application answers first (class and version of the application), then the
    // bootloader: only the bootloader's pair names the bootloader.
    const RunRecord r = RecordOf({{NotifyCode::Class, kClassKlx56},
                                  {NotifyCode::Version, 0x0100},
                                  {NotifyCode::Class, kClassBl3},
                                  {NotifyCode::Version, 0x0102},
                                  {NotifyCode::Platform, 12},
                                  {NotifyCode::Print, 22},
                                  {NotifyCode::Progress, 40},
                                  {NotifyCode::Failure, ToInt(FailureCode::ClassAfterRestart)}});
    // Class and Version come twice: the application's pair (kClassKlx56, 0x0100) and then the
    // bootloader's (kClassBl3, 0x0102). The record keeps the later pair as the bootloader, and
    // 0x0102 is printed as high byte 1 and low byte 2, "V1.2".
    EXPECT_EQ(r.bootloaderClass, kClassBl3);
    EXPECT_EQ(r.bootloaderVersion, 0x0102);
    EXPECT_EQ(BootloaderText(r), "BL3 V1.2");
    EXPECT_EQ(r.platform, 12);
    EXPECT_EQ(r.print, 22);
    EXPECT_EQ(r.percent, 40);
    // The Failure notification ends the run, and its value becomes the exit status unchanged.
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, ToInt(FailureCode::ClassAfterRestart));
    EXPECT_EQ(r.text, "Update was not successfull!");
    // No image header was in the stream, so image stays empty and ImageText prints "-" for it.
    EXPECT_FALSE(r.image);
    EXPECT_EQ(ImageText(r), "-");

    // With only the application's Class and Version, no bootloader is recorded and the run is
    // unfinished; state shows 0x0100 as "Version 1.0".
    const RunRecord app =
        RecordOf({{NotifyCode::Class, kClassKlx56}, {NotifyCode::Version, 0x0100}});
    EXPECT_FALSE(app.bootloaderClass);
    EXPECT_FALSE(app.finished);
    EXPECT_EQ(app.state, "Version 1.0");
}

TEST(RunRecord, FinalTextsOfUsedUpRepeatsAndConversionErrors) {
    struct Case {
        std::vector<Notification> stream;
        int32_t maxRepeats;
        int32_t status;
        int32_t repeats;
        std::string text;
    };
    // Four endings. A CommRestart with a budget of 0 ends as a Communication failure with the
    // no-answer hint and no repeat. Two Programming failures with a budget of 1 give one repeat,
    // then the repeated-programming text. A conversion line followed by a Conversion failure gives
    // the abort text. A Cancelled failure gives "Process cancelled!".
    const Case cases[] = {
        {{{NotifyCode::CommRestart, 0}}, 0, ToInt(FailureCode::Communication), 0, kNoAnswerHint},
        {{{NotifyCode::Failure, ToInt(FailureCode::Programming)},
          {NotifyCode::Failure, ToInt(FailureCode::Programming)}},
         1,
         ToInt(FailureCode::Programming),
         1,
         kRepeatedProgrammingErrorText},
        {{{NotifyCode::LineConversion, 7}, {NotifyCode::Failure, ToInt(FailureCode::Conversion)}},
         -1,
         ToInt(FailureCode::Conversion),
         0,
         "Aborted because conversion error!"},
        {{{NotifyCode::Failure, ToInt(FailureCode::Cancelled)}},
         -1,
         ToInt(FailureCode::Cancelled),
         0,
         "Process cancelled!"},
    };
    for (const Case& c : cases) {
        // The expected text labels each case, so a failed expectation names its case.
        SCOPED_TRACE(c.text);
        const RunRecord r = RecordOf(c.stream, c.maxRepeats);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.repeats, c.repeats);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(JsonLines, StringsAreEscapedAndResultsCarryEveryField) {
    EXPECT_EQ(JsonString("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");

    // Quotes in the port name check that the port field is escaped like any other string.
    RunRecord r("/dev/pts/\"7\"");
    r.platform = 12;
    r.print = 22;
    r.bootloaderClass = kClassBl3;
    // A bootloader version of 0x0001 is written as "0.1" (high byte, dot, low byte), while
    // confirmedVersion 0x0200 below is written with two digits after the dot, as "2.00".
    r.bootloaderVersion = 0x0001;
    FirmwareHeader h;
    h.versionHigh = 2;
    h.versionLow = 0;
    h.date = "2017-07-05";
    r.image = h;
    r.records = 99;
    r.confirmedVersion = 0x0200;
    r.imageSha256 = std::string(64, 'a');
    // The trusted comment holds quotes too, so the nested signature object must escape them.
    r.signature = SignatureInfo{SignatureState::Signed, "19E93254D049D2AB", "say \"hi\""};
    r.exitStatus = 0;
    r.text = "Update KLX56 V2.00 succesfully completed.";
    r.repeats = 1;
    // Seconds are written with three decimals: 12.3456 becomes 12.346.
    r.seconds = 12.3456;
    // Fields come in a fixed order, from event and port to records, repeats and seconds, so lines
    // can be compared and prefixed as text.
    EXPECT_EQ(
        ResultJson(r),
        "{\"event\":\"result\",\"port\":\"/dev/pts/\\\"7\\\"\",\"code\":0,"
        "\"text\":\"Update KLX56 V2.00 succesfully completed.\",\"reason\":null,"
        "\"platform\":12,\"print\":22,"
        "\"bootloader\":{\"class\":51202,\"name\":\"BL3\",\"version\":\"0.1\"},"
        "\"image\":{\"version\":\"2.00\",\"date\":\"2017-07-05\"},\"imageSha256\":\"" +
            std::string(64, 'a') +
            "\",\"signature\":{\"state\":\"signed\",\"keyId\":\"19E93254D049D2AB\","
            "\"trustedComment\":\"say \\\"hi\\\"\"},\"confirmedVersion\":\"2.00\",\"records\":99,"
            "\"repeats\":1,\"seconds\":12.346}");

    // A record holding only a failure code and a reason: every optional field is written as null,
    // not left out; text is an empty string, counts are 0 and seconds are 0.000. PortOpen is
    // written as code 10.
    RunRecord unknown("p");
    unknown.exitStatus = ToInt(FailureCode::PortOpen);
    unknown.reason = "no such file";
    EXPECT_EQ(ResultJson(unknown), "{\"event\":\"result\",\"port\":\"p\",\"code\":10,\"text\":\"\","
                                   "\"reason\":\"no such file\",\"platform\":null,\"print\":null,"
                                   "\"bootloader\":null,\"image\":null,\"imageSha256\":null,"
                                   "\"signature\":null,\"confirmedVersion\":null,\"records\":0,"
                                   "\"repeats\":0,\"seconds\":0.000}");
    // A default SignatureInfo counts as unsigned and carries no key or comment fields.
    EXPECT_EQ(SignatureJson(SignatureInfo{}), "{\"state\":\"unsigned\"}");
    EXPECT_EQ(ProgressJson("p", 40), "{\"event\":\"progress\",\"port\":\"p\",\"percent\":40}");
    EXPECT_EQ(IdentityJson("p", {NotifyCode::Platform, 12}, "Platform 12 [x]"),
              "{\"event\":\"identity\",\"port\":\"p\",\"what\":\"platform\",\"value\":12,"
              "\"text\":\"Platform 12 [x]\"}");
    // IdentityJson gives a value only for identity notifications such as Platform; for Progress it
    // returns something that tests false, and no line is written.
    EXPECT_FALSE(IdentityJson("p", {NotifyCode::Progress, 12}, "Progress 12%"));
}

TEST(SummaryTable, OneRowPerPortInOrderWithAlignedColumns) {
    RunRecord a("/dev/ttyUSB0");
    a.exitStatus = 0;
    a.text = "done";
    a.seconds = 61.25;
    RunRecord b("/dev/ttyUSB10");
    b.exitStatus = ToInt(FailureCode::PortOpen);
    b.text = "not ready";
    b.reason = "busy";
    b.repeats = 3;
    // Rows are given in the order the ports should appear, not sorted.
    const std::string table = cli::SummaryTable({a, b});
    std::vector<std::string> lines;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The outcomes do not fit beside the table in 80 columns: they follow it.
    ASSERT_EQ(lines.size(), 6u);
    // rfind with position 0 equal to 0 is a starts-with test: the row begins with the port, padded
    // to the longest port name.
    EXPECT_EQ(lines[0].rfind("port ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("/dev/ttyUSB0  ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("/dev/ttyUSB10 ", 0), 0u);
    // Seconds are shown with one decimal, so 61.25 appears as 61.2.
    EXPECT_THAT(lines[1], HasSubstr("  61.2"));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "/dev/ttyUSB0: done");
    // A reason, when there is one, follows the text in parentheses.
    EXPECT_EQ(lines[5], "/dev/ttyUSB10: not ready (busy)");
    // Columns line up: numbers end where their heading ends.
    EXPECT_EQ(lines[0].find("seconds") + 7, lines[1].find("61.2") + 4);
    // Status 10 ends where "status" ends; finding " 10 " and adding 3 points just past its "0".
    EXPECT_EQ(lines[0].find("status") + 6, lines[2].find(" 10 ") + 3);
}

// A NUL in a file's date used to end the table there; an escape sequence in it coloured the
// terminal. Both are shown, and the columns still line up.
TEST(SummaryTable, TextFromOutsideIsShownNotObeyed) {
    // The port name holds an escape sequence that would turn the terminal red if it were written
    // out raw.
    RunRecord a("tty\x1B[31mA");
    a.image = FirmwareHeader{};
    a.image->versionHigh = 1;
    a.image->versionLow = 69;
    // The length 9 is given so that the embedded NUL stays in the string instead of ending it; a
    // bell byte ends the date.
    a.image->date = std::string("2017\0-05\a", 9);
    a.text = "done";
    RunRecord b("ttyB");
    b.text = "also done";
    const std::string table = cli::SummaryTable({a, b});
    // None of the raw bytes reach the table, whether they came from the port name or from the
    // date.
    EXPECT_EQ(table.find('\0'), std::string::npos);
    EXPECT_EQ(table.find('\x1B'), std::string::npos);
    EXPECT_EQ(table.find('\a'), std::string::npos);
    std::vector<std::string> lines;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << table;
    // The escape is written as the four characters \x1B, and the column is padded to this shown
    // width, so two spaces still follow the name.
    EXPECT_EQ(lines[1].rfind("tty\\x1B[31mA  ", 0), 0u) << lines[1];
    // The NUL shows as \x00 and the bell as \x07; versionLow 69 gives "V1.69".
    EXPECT_THAT(table, HasSubstr("V1.69 2017\\x00-05\\x07"));
    EXPECT_THAT(table, HasSubstr("tty\\x1B[31mA: done\n"));
}

// A PortSource whose list is whatever the test last stored in ports, so each Poll sees a list
// chosen in advance.
class ListedPorts : public PortSource {
public:
    std::vector<std::string> Ports() override { return ports; }
    std::vector<std::string> ports;
};

TEST(PortWatcher, TellsWhichPortsAppearedAndDisappeared) {
    struct Step {
        std::vector<std::string> list;
        std::vector<std::string> appeared, disappeared;
    };
    // Steps in order: the first list is all new; the same list again changes nothing; b,c brings c
    // and drops a; an empty list drops both; a doubled "a" is reported once as appeared, while
    // Present still returns the list as given.
    const Step steps[] = {
        {{"a", "b"}, {"a", "b"}, {}}, {{"a", "b"}, {}, {}},    {{"b", "c"}, {"c"}, {"a"}},
        {{}, {}, {"b", "c"}},         {{"a", "a"}, {"a"}, {}},
    };
    ListedPorts source;
    // The watcher reads the source on each Poll, so ports is set before the call.
    PortWatcher watcher(source);
    for (const Step& s : steps) {
        source.ports = s.list;
        const PortChanges changes = watcher.Poll();
        EXPECT_EQ(changes.appeared, s.appeared);
        EXPECT_EQ(changes.disappeared, s.disappeared);
        EXPECT_EQ(watcher.Present(), s.list);
    }
}

TEST(MultiUpdate, TheFirstFailureInTheOrderGivenIsTheExitStatus) {
    // The result is the first non-zero status in the order given, not the largest: {0,45,30} gives
    // 45 and {30,0,45} gives 30; an empty list gives 0.
    EXPECT_EQ(cli::CombinedExitStatus({}), 0);
    EXPECT_EQ(cli::CombinedExitStatus({0, 0, 0}), 0);
    EXPECT_EQ(cli::CombinedExitStatus({0, 45, 30}), 45);
    EXPECT_EQ(cli::CombinedExitStatus({30, 0, 45}), 30);
}

TEST(MultiUpdate, APortGivenTwiceInAnySpellingIsFound) {
    // mkdtemp replaces the Xs in place, so pattern then holds the new folder's name.
    char pattern[] = "/tmp/klx-ports-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // tty0 is a real file and logger a symbolic link to it; tty1 is never created.
    std::ofstream(dir + "/tty0").put('x');
    std::filesystem::create_symlink(dir + "/tty0", dir + "/logger");
    // Distinct paths give nullopt, even when one of them does not exist.
    EXPECT_EQ(RepeatedPort({dir + "/tty0", dir + "/tty1"}), std::nullopt);
    // The later spelling of the repeated port is the one returned.
    EXPECT_EQ(RepeatedPort({dir + "/tty0", dir + "/tty1", dir + "/tty0"}), dir + "/tty0");
    // A link to a port counts as that port, and the link's spelling is what is reported.
    EXPECT_EQ(RepeatedPort({dir + "/tty0", dir + "/logger"}), dir + "/logger");
    EXPECT_EQ(RepeatedPort({dir + "/tty0", dir + "/./tty0"}), dir + "/./tty0");
    // A bare name is taken as a name under /dev, so "ttyS0" and "/dev/ttyS0" are the same port.
    EXPECT_EQ(RepeatedPort({"ttyS0", "/dev/ttyS0"}), "/dev/ttyS0");
    std::filesystem::remove_all(dir);
}

// Without a terminal every line carries its port and progress is told every tenth percent, each
// run (a repeat too) counting its tenths afresh.
TEST(PrefixedConsole, LinesCarryTheirPortAndProgressComesInTenths) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::RunOutput lines(out);
    cli::PrefixedConsole console(lines, err, "/dev/ttyUSB1");
    // Progress(0) starts a run and restarts the count of tenths.
    console.Progress(0);
    // 5 is below the first tenth and is not reported; 10 is; 11 falls in the tenth already told;
    // 25 reaches the second tenth and is reported.
    for (int32_t p : {5, 10, 11, 25})
        console.ProgressReport(p, "Progress " + std::to_string(p) + "%");
    // A new run, such as a repeat, counts again from nothing, so 12 is reported even though 25 was
    // reported before.
    console.Progress(0);
    console.ProgressReport(12, "Progress 12%");
    // The final line carries the port but no time.
    console.Final("Done!");
    console.Note("a remark");
    const std::string text = TakeWritten(out);
    // The time of day varies, so any nn-nn-nn group is replaced before the text is compared.
    EXPECT_EQ(std::regex_replace(text, std::regex("\\d\\d-\\d\\d-\\d\\d"), "hh-nn-ss"),
              "/dev/ttyUSB1: hh-nn-ss -> Progress 10%\n"
              "/dev/ttyUSB1: hh-nn-ss -> Progress 25%\n"
              "/dev/ttyUSB1: hh-nn-ss -> Progress 12%\n"
              "/dev/ttyUSB1: Done!\n");
    // A remark goes to the error stream, after the program name and the port.
    EXPECT_EQ(TakeWritten(err), "klx56-cli: /dev/ttyUSB1: a remark\n");
}

// On a terminal a line per port is redrawn in place: the cursor goes up to the block and only a
// line that changed is written again; a remark goes above the block.
TEST(LiveBoard, RedrawsOnlyTheLineThatChanged) {
    std::FILE* err = std::tmpfile();
    {
        // The board lives in its own block, so it is gone before the file is read.
        cli::LiveBoard board(err);
        // Adding a row draws it at once, in the starting state "Start at serial port ...".
        board.AddRow(0, "/dev/a");
        board.AddRow(1, "/dev/b");
        RunRecord b("/dev/b");
        b.percent = 40;
        b.state = "Progress 40%";
        board.Notified(1, {NotifyCode::Progress, 40}, b);
        // The same notification with an unchanged record writes nothing at all.
        board.Notified(1, {NotifyCode::Progress, 40}, b); // nothing changed: nothing written
        // A remark moves the cursor up to the top of the block, clears down to the end of the
        // screen, writes the remark, and then draws every row again below it.
        board.Note("/dev/a: a remark");
    }
    const std::string text = TakeWritten(err);
    // The expected rows are built with RowText and the same second argument, 6, so the test does
    // not depend on how a row is laid out.
    const std::string rowA = "\r\033[K" +
                             cli::LiveBoard::RowText(
                                 [] {
                                     RunRecord a("/dev/a");
                                     a.state = "Start at serial port \"/dev/a\"";
                                     return a;
                                 }(),
                                 6) +
                             "\n";
    const std::string rowB = "\r\033[K" +
                             cli::LiveBoard::RowText(
                                 [] {
                                     RunRecord b("/dev/b");
                                     b.state = "Start at serial port \"/dev/b\"";
                                     return b;
                                 }(),
                                 6) +
                             "\n";
    RunRecord b40("/dev/b");
    b40.percent = 40;
    b40.state = "Progress 40%";
    const std::string rowB40 = "\r\033[K" + cli::LiveBoard::RowText(b40, 6) + "\n";
    // In ANSI terms, \033[nA moves up n lines, \033[1B moves down one, \r goes to the start of the
    // line, \033[K clears to the end of the line and \033[J clears to the end of the screen.
    // Redrawing row 1 goes up to the top of the block and then down one.
    EXPECT_EQ(text, rowA +                            // first row
                        "\033[1A\033[1B\r" + rowB +   // second row below it
                        "\033[2A\033[1B\r" + rowB40 + // only the second row again
                        "\033[2A\r\033[Jklx56-cli: /dev/a: a remark\n" + rowA + rowB40);
    // The percent stands right before the state text, padded to a width of three.
    EXPECT_THAT(cli::LiveBoard::RowText(b40, 6), HasSubstr(" 40%  Progress 40%"));
}

} // namespace
} // namespace klx::test
