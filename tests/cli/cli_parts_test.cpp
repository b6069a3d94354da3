// The smaller parts of the command-line tool: console output, the wire transcript, the port
// failure reasons, the firmware table and the confirmation question.

#include "app/ReasonPortOpener.h"
#include "cli/Confirmation.h"
#include "cli/FirmwareTable.h"
#include "cli/RunOutput.h"
#include "cli/TerminalConsole.h"

#include "app/WireTrace.h"
#include "firmware/Catalogue.h"
#include "link/PortError.h"
#include "link/PortFactory.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedPortIo.h"
#include "tests/support/WrittenText.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klx::cli {
namespace {

using ::testing::HasSubstr;

using test::ReadAll;

TEST(TerminalConsole, ReportLinesAreTimeStampedAndTheFinalTextIsPlain) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
        // The block destroys the console and the output before either file is read back, so all
        // they wrote is in the files by then.
        RunOutput lines(out);
        TerminalConsole console(lines, err, false);
        console.Report("Class 26118 [KLX56]");
        console.Progress(40);
        console.Beep();
        console.Final("Process cancelled!");
        console.Note("why");
    }
    // Each stamp part is two digits with a dash between, as in "12-34-56 -> "; the Final line
    // carries no stamp and no arrow.
    EXPECT_TRUE(std::regex_match(ReadAll(out),
                                 std::regex("\\d\\d-\\d\\d-\\d\\d -> Class 26118 \\[KLX56\\]\n"
                                            "Process cancelled!\n")));
    // Not a terminal: no bar and no beep, only the tool's remark.
    EXPECT_EQ(ReadAll(err), "klx56-cli: why\n");
    std::fclose(out);
    std::fclose(err);
}

// A full disk (or a reader gone) loses the output, not the run: the first failure is kept with
// the system's reason, and nothing is written after it.
TEST(RunOutput, AFailedWriteIsRememberedWithItsReasonAndEndsTheOutput) {
    // Every write to /dev/full fails with ENOSPC, so the very first Write is lost.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    RunOutput lost(full);
    lost.Write("first line\n");
    EXPECT_TRUE(lost.Lost());
    EXPECT_EQ(lost.Reason(), std::errc::no_space_on_device);
    // This line comes after the loss: it must leave Reason as it was, and Close must not replace
    // it either.
    lost.Write("second line\n");
    lost.Close();
    EXPECT_EQ(lost.Reason(), std::errc::no_space_on_device);
    // The expected remark uses the generic category's message for ENOSPC, so the test holds
    // whatever the system's wording is.
    EXPECT_EQ(lost.LostRemark(), "output lost: standard output could not be written (" +
                                     std::generic_category().message(ENOSPC) +
                                     "); the run went on to its end");

    // The same calls on a writable file: nothing is lost, and the line can be read back before
    // Close.
    std::FILE* file = std::tmpfile();
    RunOutput kept(file);
    kept.Write("a line\n");
    EXPECT_FALSE(kept.Lost());
    EXPECT_EQ(ReadAll(file), "a line\n");
    kept.Close();
    EXPECT_FALSE(kept.Lost());
}

// A port's name and a file's text reach the terminal as text: control characters and bytes
// that are not UTF-8 are shown as \xNN, letters beyond ASCII stay.
TEST(TerminalConsole, TextFromOutsideIsShownNotObeyed) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
        RunOutput lines(out);
        TerminalConsole console(lines, err, false);
        // The escape byte 0x1B turns into the four characters \x1B; the printable rest of the
        // sequence stays as it is.
        console.Report("Start at serial port \"tty\x1B[31m\"");
        // The eight bytes are M, the two-byte UTF-8 letter C3 A4, r, z, a NUL, a space and a lone
        // E4 that starts no complete sequence: the letter stays, NUL becomes \x00 and E4 becomes
        // \xE4.
        console.Final(std::string("M\xC3\xA4rz\0 \xE4", 8));
        console.Note("bell\a");
    }
    // In the pattern each "\\\\" matches one backslash, so "\\\\x1B" matches the literal text
    // \x1B.
    EXPECT_TRUE(
        std::regex_match(ReadAll(out), std::regex("\\d\\d-\\d\\d-\\d\\d -> Start at serial port "
                                                  "\"tty\\\\x1B\\[31m\"\n"
                                                  "M\xC3\xA4rz\\\\x00 \\\\xE4\n")))
        << ReadAll(out);
    // Notes are escaped the same way: the BEL byte becomes \x07 after the tool's prefix.
    EXPECT_EQ(ReadAll(err), "klx56-cli: bell\\x07\n");
    std::fclose(out);
    std::fclose(err);
}

// The loaded file's date holds a NUL and an escape within its 16 bytes; the table must escape both
// and keep them inside the row.
TEST(FirmwareTable, TheDateIsShownNotObeyed) {
    Catalogue catalogue;
    catalogue.LoadedFile().header = catalogue.Header(6);
    catalogue.LoadedFile().header.date = std::string("05.07.2017\0\x1B[31m", 16);
    const std::string table = FirmwareOverviewTable(catalogue, true);
    // Eight newlines: the heading, the loaded file's row and the six built-in rows, so neither
    // byte split a row or cut the text short.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 8) << table;
    EXPECT_THAT(table, HasSubstr("05.07.2017\\x00\\x1B[31m"));
}

// With the terminal flag true, progress is drawn on the error stream as a bar that other text
// erases first.
TEST(TerminalConsole, BarOnATerminalMakesWayForOtherText) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
        RunOutput lines(out);
        TerminalConsole console(lines, err, true);
        console.Progress(50);
        console.Note("x");
        console.Final("done");
    }
    const std::string e = ReadAll(err);
    // The bar is 40 columns wide: at 50% it holds 20 '#' and 20 '.', after a carriage return that
    // redraws it in place.
    EXPECT_THAT(e, HasSubstr("\r[" + std::string(20, '#') + std::string(20, '.') + "] 50%"));
    // Before the note, "\r\033[K" goes back to the line start and clears the bar, so the note does
    // not mix with it.
    EXPECT_THAT(e, HasSubstr("\r\033[Kklx56-cli: x\n"));
    // Final leaves the error stream ending in a newline, so nothing printed after it continues the
    // bar's line.
    EXPECT_EQ(e.back(), '\n');
    std::fclose(out);
    std::fclose(err);
}

// Describe writes "<" for received and ">" for sent, then the kind; frames as spaced two-digit
// upper-case hex, lines as text.
TEST(WireTrace, FramesInHexLinesAsText) {
    const uint8_t frame[8] = {0x81, 0, 0x66, 0x06, 1, 8, 0, 0x5C};
    EXPECT_EQ(WireTrace::Describe(WireDirection::Received, WireKind::Frame, frame, 8),
              "< frame 81 00 66 06 01 08 00 5C");
    // "line" is followed by two spaces so the data starts in the same column as after "frame".
    const std::string line = ":0100000520DA";
    EXPECT_EQ(WireTrace::Describe(WireDirection::Sent, WireKind::Line,
                                  reinterpret_cast<const uint8_t*>(line.data()), line.size()),
              "> line  :0100000520DA");
    // CR and the backslash itself are both written as \xNN, so a backslash in the transcript
    // always starts an escape.
    const uint8_t odd[3] = {':', '\r', '\\'};
    EXPECT_EQ(WireTrace::Describe(WireDirection::Received, WireKind::Line, odd, 3),
              "< line  :\\x0D\\x5C");
    // A zero length gives "(nothing)" for either kind, so an empty exchange still shows as a line.
    EXPECT_EQ(WireTrace::Describe(WireDirection::Received, WireKind::Frame, frame, 0),
              "< frame (nothing)");
    EXPECT_EQ(WireTrace::Describe(WireDirection::Received, WireKind::Line, odd, 0),
              "< line  (nothing)");
}

// One line per control event: the run's seconds in nine columns, "!", the event's name, then its
// fields as key=value; texts from outside in quotes, shown as a terminal may show them, a quote
// or backslash in them written as "\xNN" so that a script still splits the line where it should.
TEST(WireTrace, ControlEventsAreLinesOfTheirOwn) {
    // Each case pairs a run time in ms with an event and its line: 12 ms gives "    0.012", 12345
    // ms "   12.345" and 3600000 ms " 3600.000", seconds with three decimals right-aligned in nine
    // columns. kUnknownCount prints "?", setting 1 is written as baud and 5 as control, telnet
    // option 44 is named com-port while option 1 stays a number.
    const struct {
        int64_t ms;
        ControlEvent event;
        std::string line;
    } cases[] = {
        {12, OpenEvent{"/dev/ttyUSB0", 3, {}},
         "    0.012 ! open name=\"/dev/ttyUSB0\" ms=3 result=ok"},
        {5, OpenEvent{"COM\x1B[31m\"x\\", 0, std::make_error_code(std::errc::no_such_device)},
         "    0.005 ! open name=\"COM\\x1B[31m\\x22x\\x5C\" ms=0 result=failed reason=\"No "
         "such device\""},
        {1, ConnectEvent{"[::1]:4001", 2, 1},
         "    0.001 ! connect address=\"[::1]:4001\" ms=2 rtt=1"},
        {0, LineSettingsEvent{9600, 8, 'N', 1},
         "    0.000 ! line baud=9600 data=8 parity=N stop=1"},
        {2, ComPortEvent{ComPortStep::Request, 1, 9600},
         "    0.002 ! comport step=request setting=baud value=9600"},
        {3, ComPortEvent{ComPortStep::Acknowledged, 5, 9},
         "    0.003 ! comport step=ack setting=control value=9"},
        {4, ComPortEvent{ComPortStep::Unacknowledged, 5, 8},
         "    0.004 ! comport step=unacked setting=control value=8"},
        {0, ModemLinesEvent{true, false, false}, "    0.000 ! modem dtr=on rts=off supported=no"},
        {12345, PurgeEvent{3}, "   12.345 ! purge dropped=3"},
        {1, PurgeEvent{kUnknownCount}, "    0.001 ! purge dropped=?"},
        {208, DeadlineEvent{DeadlineCall::Read, 8, 0},
         "    0.208 ! deadline call=read asked=8 done=0"},
        {0, TelnetEvent{true, 251, 44}, "    0.000 ! telnet dir=sent verb=WILL option=com-port"},
        {0, TelnetEvent{false, 254, 1}, "    0.000 ! telnet dir=received verb=DONT option=1"},
        {9, ConnectionLostEvent{PortError::HungUp},
         "    0.009 ! lost reason=\"" + std::error_code(PortError::HungUp).message() + "\""},
        {3600000, CloseEvent{}, " 3600.000 ! close"},
        {208, RetryEvent{2, 100}, "    0.208 ! retry next=2 pause=100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // SCOPED_TRACE puts the expected line into any failure message, so the failing case can be
        // told apart.
        EXPECT_EQ(WireTrace::DescribeControl(c.ms, c.event), c.line);
    }
}

TEST(WireTrace, WritesOneTimeStampedLinePerExchange) {
    // mkstemp replaces the X's to create a unique file; its descriptor is closed at once, as the
    // trace opens the file by path.
    char path[] = "/tmp/klx-trace-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        WireTrace trace(path, "klx56-cli 9.9.9, port ttyUSB0");
        ASSERT_TRUE(trace.Ok());
        const uint8_t wake[8] = {};
        // Two identical frames give two lines: repeats are not folded together.
        trace.OnWire(WireDirection::Sent, WireKind::Frame, wake, 8);
        trace.OnWire(WireDirection::Sent, WireKind::Frame, wake, 8);
    }
    std::FILE* f = std::fopen(path, "r");
    ASSERT_NE(f, nullptr);
    const std::string text = ReadAll(f);
    std::fclose(f);
    std::remove(path);
    // The heading is "==== ", the date and time of the run, the text given to the constructor, and
    // " ====".
    const std::string heading =
        "==== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d klx56-cli 9\\.9\\.9, port "
        "ttyUSB0 ====\n";
    // Each exchange line starts with hh:mm:ss.mmm, followed by the same text Describe gives.
    const std::string line = "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} > frame( 00){8}\n";
    EXPECT_TRUE(std::regex_match(text, std::regex(heading + line + line))) << text;
}

// A script may trace every run to the same path: each run goes behind the ones before, under a
// heading of its own.
TEST(WireTrace, RunsAreAppendedEachUnderItsHeading) {
    // mkdtemp makes a private folder, so the trace file name inside it can be fixed.
    char dir[] = "/tmp/klx-trace-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/t.trace";
    const struct {
        const char* what;
        const char* before; // nullptr: no file yet
    } cases[] = {
        {"new file", nullptr},
        {"empty file", ""},
        {"file with an earlier run", "==== earlier run ====\n12:00:00.000 > frame 00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first keeps one case's leftovers out of the next.
        std::remove(path.c_str());
        if (c.before)
            std::ofstream(path, std::ios::binary) << c.before;
        {
            WireTrace trace(path, "klx56-cli 9.9.9, port p");
            ASSERT_TRUE(trace.Ok());
            const uint8_t wake[8] = {};
            trace.OnWire(WireDirection::Sent, WireKind::Frame, wake, 8);
            // Finish gives no text when every write went through.
            EXPECT_EQ(trace.Finish(), std::nullopt);
        }
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const std::string before = c.before ? c.before : "";
        // What the file held before stays byte for byte at its start; the new run follows it.
        ASSERT_EQ(text.substr(0, before.size()), before);
        EXPECT_TRUE(std::regex_match(
            text.substr(before.size()),
            std::regex("==== [-0-9]{10} [:0-9]{8} klx56-cli 9\\.9\\.9, port p ====\n"
                       "[:.0-9]{12} > frame( 00){8}\n")))
            << text;
    }
    std::filesystem::remove_all(dir);
}

// A path in a missing folder fails at open, and OpenFailure gives the strerror text for ENOENT.
TEST(WireTrace, AFileThatCannotBeOpenedGivesTheSystemsReason) {
    const WireTrace trace("/no/such/folder/t.trace", "klx56-cli, port p");
    EXPECT_FALSE(trace.Ok());
    EXPECT_EQ(trace.OpenFailure(), std::strerror(ENOENT));
}

// A transcript goes to a regular file or a new one: a FIFO without a reader would block the open
// (a Ctrl+C then ended the command as a usage error), a device would swallow the transcript.
TEST(WireTrace, OnlyARegularFileTakesATranscript) {
    // A folder named by the process id holds a FIFO; /dev/null and the folder itself are the other
    // kinds that are refused.
    const std::string dir =
        std::filesystem::temp_directory_path() / ("klx-trace-kind-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo, "it is a FIFO (named pipe), not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir, "it is a directory"},
    };
    // Each kind is refused with its own reason and Ok false; the FIFO case finishing at all shows
    // that its open did not wait for a reader.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const WireTrace trace(c.path, "klx56-cli, port p");
        EXPECT_FALSE(trace.Ok());
        EXPECT_EQ(trace.OpenFailure(), c.reason);
    }
    std::filesystem::remove_all(dir);
}

TEST(WireTrace, AFileThatCannotBeWrittenIsReportedNotLost) {
    // The file-size limit stands in for a full disk, as a trace must be a regular file.
    const std::string path =
        std::filesystem::temp_directory_path() / ("klx-trace-full-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    // The current file-size limit is saved so it can be put back after the trace is done.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit none = before;
    // With a soft limit of 0, a write that would grow the file fails with EFBIG.
    none.rlim_cur = 0;
    // Past the limit the kernel also sends SIGXFSZ, which ends the process unless ignored; the old
    // handler is kept so it can be restored.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    std::optional<std::string> why;
    {
        WireTrace full(path, "klx56-cli, port p");
        // Creating the empty file is still allowed under the limit, so the failure appears only
        // once the trace writes.
        EXPECT_TRUE(full.Ok());
        const uint8_t wake[8] = {};
        full.OnWire(WireDirection::Sent, WireKind::Frame, wake, 8);
        // Finish returns the reason text that the failed write left behind.
        why = full.Finish();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    std::filesystem::remove(path);
    // The limit and the handler are restored before this first ASSERT, which could otherwise
    // return with them still set.
    ASSERT_TRUE(why);
    // "File too large" is the system's text for EFBIG.
    EXPECT_THAT(*why, HasSubstr("File too large"));
}

// A device server may negotiate without end: a run traces its first negotiation events and
// counts the rest in one line before its close (or at the end of the trace); the events of the
// updater's own exchanges are always written, and the next run starts counting afresh.
TEST(WireTrace, NegotiationWithoutEndIsCountedNotTraced) {
    const std::string path =
        std::filesystem::temp_directory_path() / ("klx-trace-flood-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    {
        WireTrace trace(path, "klx56-cli, port rfc2217://127.0.0.1:4001");
        ASSERT_TRUE(trace.Ok());
        // Loop counters double as the event times in ms. The first run sends
        // kTracedNegotiationLimit + 7 telnet events and a comport event on each even counter: with
        // a limit of 4 that is 11 telnet and 6 comport events, 17 in all, 4 traced and 13 counted.
        for (int64_t i = 0; i < kTracedNegotiationLimit + 7; ++i) {
            trace.OnControl(i, TelnetEvent{false, 251, 44});
            if (i % 2 == 0)
                trace.OnControl(i, ComPortEvent{ComPortStep::Acknowledged, 1, 9600});
        }
        // Purge is no negotiation event: it is written even after the limit is spent.
        trace.OnControl(5000, PurgeEvent{0});
        // The close ends the first run; the count of untraced events must be written just before
        // it.
        trace.OnControl(5001, CloseEvent{});
        // After the close the counting starts afresh: this run goes 2 past the limit, and its
        // count is written at Finish.
        for (int64_t i = 0; i < kTracedNegotiationLimit + 2; ++i)
            trace.OnControl(i, TelnetEvent{false, 253, 0});
        EXPECT_EQ(trace.Finish(), std::nullopt);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::filesystem::remove(path);
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    // Negotiation events of the first run: the telnet events plus the even counters from 0 to
    // limit + 6, which is (limit + 8) / 2 in integer division whether the limit is odd or even.
    const int64_t firstRun = kTracedNegotiationLimit + 7 + (kTracedNegotiationLimit + 8) / 2;
    // Exactly the limit is traced in each run, so twice the limit in all.
    EXPECT_EQ(count(" ! telnet ") + count(" ! comport "), 2 * kTracedNegotiationLimit);
    EXPECT_EQ(count(" ! purge dropped=0"), 1);
    ASSERT_GE(lines.size(), 4u);
    const auto close = std::find(lines.begin(), lines.end(), "    5.001 ! close");
    ASSERT_NE(close, lines.end());
    // The line just before the close counts every first-run event past the limit.
    EXPECT_EQ(*(close - 1),
              "    1.006 ! untraced count=" + std::to_string(firstRun - kTracedNegotiationLimit));
    // The last line comes from Finish: the two second-run events past the limit.
    EXPECT_EQ(lines.back(), "    1.001 ! untraced count=2");
}

// Which "Progress n%" report lines a console writes for a run that counts 0 to 99.
TEST(TerminalConsole, ProgressLinesOnlyWhereNoBarShowsTheProgress) {
    // Each case gives the number of report lines one run writes and the text its first one holds.
    const struct {
        const char* what;
        bool terminal;
        bool verbose;
        int lines;
        const char* first;
    } cases[] = {
        {"a terminal: the bar only", true, false, 0, nullptr},
        {"no terminal: every tenth percent", false, false, 9, "Progress 10%"},
        {"verbose: every percent", false, true, 99, "Progress 1%"},
        {"verbose on a terminal: every percent", true, true, 99, "Progress 1%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        {
            RunOutput lines(out);
            TerminalConsole console(lines, err, c.terminal, c.verbose);
            // Two runs: the second counts its tenths afresh.
            for (int run = 0; run < 2; ++run) {
                // Each run climbs from 0 to 99, and both runs must write the same lines.
                console.Progress(0);
                for (int percent = 1; percent <= 99; ++percent) {
                    console.Progress(percent);
                    // ProgressReport is handed every percent and the console picks what to write:
                    // without a terminal 10, 20 up to 90, which is 9 lines; verbose all 99; on a
                    // terminal alone none, as the bar shows it.
                    console.ProgressReport(percent, "Progress " + std::to_string(percent) + "%");
                }
            }
        }
        const std::string text = ReadAll(out);
        size_t count = 0;
        // Counts each "-> Progress" in the output; at moves one past each hit so the search goes
        // on.
        for (size_t at = 0; (at = text.find("-> Progress", at)) != std::string::npos; ++at)
            ++count;
        // Two runs, so twice the lines of one.
        EXPECT_EQ(count, 2u * c.lines);
        if (c.first) {
            EXPECT_THAT(text.substr(0, text.find('\n')), HasSubstr(c.first));
        }
        std::fclose(out);
        std::fclose(err);
    }
}

// An error a failed open reports, and a word that its hint must hold.
struct ReasonCase {
    std::errc error;
    const char* hint;
};

// ScriptedPortIo fails the open with the case's error; ReasonPortOpener hands that error back
// unchanged and keeps a text for Reason.
TEST(ReasonPortOpener, OpenFailuresCarryTheSystemsReasonAndAHint) {
    const ReasonCase cases[] = {
        {std::errc::permission_denied, "dialout"},
        {std::errc::device_or_resource_busy, "held by another program"},
        {std::errc::no_such_file_or_directory, "plugged in"},
    };
    for (const auto& c : cases) {
        test::ScriptedPortIo inner;
        inner.FailOpen(std::make_error_code(c.error));
        ReasonPortOpener io(inner);
        std::error_code why;
        EXPECT_EQ(io.Open("/dev/ttyUSB7", 9600, {}, why), nullptr);
        EXPECT_EQ(why, std::make_error_code(c.error));
        // Reason is asked by port name and holds that name, the system's message and a hint chosen
        // by the error: the dialout group for denied permission, another program for a busy port,
        // plugging in for a missing device.
        const auto reason = io.Reason("/dev/ttyUSB7");
        ASSERT_TRUE(reason);
        EXPECT_THAT(*reason, HasSubstr("/dev/ttyUSB7"));
        EXPECT_THAT(*reason, HasSubstr(std::make_error_code(c.error).message()));
        EXPECT_THAT(*reason, HasSubstr(c.hint));
    }
}

TEST(ReasonPortOpener, NamesTheFailingCallAndKeepsTheFirst) {
    test::ScriptedPortIo inner;
    // Read fails on its first call with the script's default error, which the Read below shows is
    // HungUp; Write fails on its second call with EIO.
    inner.FailCall(test::PortCall::Read, 1);
    inner.FailCall(test::PortCall::Write, 2, std::make_error_code(std::errc::io_error));
    ReasonPortOpener io(inner);
    std::error_code why;
    const std::unique_ptr<Port> port = io.Open("p", 9600, {}, why);
    ASSERT_NE(port, nullptr);
    // An open that worked leaves no reason.
    EXPECT_FALSE(io.Reason("p"));
    uint8_t buf[8] = {};
    uint32_t n = 0;
    // Write returns an empty error_code on success, so the first Write tests false and the second,
    // failing one, true.
    EXPECT_FALSE(port->Write(buf, 8, n));
    EXPECT_EQ(port->Read(buf, 8, n), PortError::HungUp);
    EXPECT_TRUE(port->Write(buf, 8, n));
    const auto reason = io.Reason("p");
    ASSERT_TRUE(reason);
    // The first failure, the Read, stays the reason; the later failed Write does not replace it.
    EXPECT_THAT(*reason, HasSubstr("ReadFile"));
    EXPECT_THAT(*reason, HasSubstr("hung up"));
    // Forget drops the kept reason, so Reason gives nothing again.
    io.Forget();
    EXPECT_FALSE(io.Reason("p"));
}

// The step keeps the name failure 11 has always shown; the words beside it and the reason are
// what a user of any system reads.
TEST(ReasonPortOpener, SaysWhatTheFailingStepWasDoing) {
    // port defaults to "ttyUSB0", so only the network case names its own.
    struct StepCase {
        test::PortCall call;
        std::error_code error;
        const char* text;
        const char* port = "ttyUSB0";
    };
    const StepCase cases[] = {
        {test::PortCall::ClearErrors, PortError::HungUp,
         "network port \"socket://127.0.0.1:4001\" failed in ClearCommError (clearing the "
         "port's errors): the device hung up (did the device server close the connection, or "
         "the network fail?)",
         "socket://127.0.0.1:4001"},
        {test::PortCall::ClearErrors, PortError::HungUp,
         "serial port \"ttyUSB0\" failed in ClearCommError (clearing the port's errors): the "
         "device hung up (was the logger's adapter unplugged or the port closed by its other "
         "end?)"},
        {test::PortCall::Purge, std::make_error_code(std::errc::io_error),
         "serial port \"ttyUSB0\" failed in PurgeComm (clearing the port): "},
        {test::PortCall::Write, std::make_error_code(std::errc::no_such_device),
         "serial port \"ttyUSB0\" failed in WriteFile (writing to the port): "},
        {test::PortCall::Read, PortError::HungUp,
         "serial port \"ttyUSB0\" failed in ReadFile (reading from the port): the device hung "
         "up"},
    };
    for (const auto& c : cases) {
        test::ScriptedPortIo inner;
        inner.FailCall(c.call, 1, c.error);
        ReasonPortOpener io(inner);
        std::error_code why;
        const std::unique_ptr<Port> port = io.Open(c.port, 9600, {}, why);
        ASSERT_NE(port, nullptr);
        uint8_t buf[8] = {};
        uint32_t n = 0;
        // Each case makes the one call its script fails; Read is reached through default.
        switch (c.call) {
        case test::PortCall::ClearErrors:
            EXPECT_EQ(port->ClearErrors(), c.error);
            break;
        case test::PortCall::Purge:
            EXPECT_EQ(port->Purge(), c.error);
            break;
        case test::PortCall::Write:
            EXPECT_EQ(port->Write(buf, 8, n), c.error);
            break;
        default:
            EXPECT_EQ(port->Read(buf, 8, n), c.error);
            break;
        }
        const auto reason = io.Reason(c.port);
        ASSERT_TRUE(reason) << c.text;
        // Only the start is compared, as some texts stop at ": " where the system's message
        // follows.
        EXPECT_EQ(reason->substr(0, std::strlen(c.text)), c.text);
        EXPECT_THAT(*reason, HasSubstr(c.error.message()));
    }
}

// A record line the port took only in part fails the run with 11 although no call failed; the
// reason names the step as the failure always has and says what happened.
TEST(ReasonPortOpener, AShortWriteIsTheReasonWhenNoCallFailed) {
    test::ScriptedPortIo inner;
    // The first Write takes only 5 bytes; as the call reports no error, only the byte count shows
    // the loss.
    inner.ShortWrite(1, 5);
    inner.FailCall(test::PortCall::Read, 1);
    ReasonPortOpener io(inner);
    std::error_code why;
    const std::unique_ptr<Port> port = io.Open("ttyUSB0", 9600, {}, why);
    ASSERT_NE(port, nullptr);
    uint8_t buf[23] = {};
    uint32_t n = 0;
    // The call returns no error, and n holds the 5 bytes taken.
    EXPECT_FALSE(port->Write(buf, 23, n));
    EXPECT_EQ(n, 5u);
    // The reason gives the bytes taken and asked for, 5 of 23, under the write step's name.
    EXPECT_EQ(
        io.Reason("ttyUSB0"),
        "serial port \"ttyUSB0\" failed in WriteFile <> txCnt (writing to the port): it took 5 "
        "of 23 bytes in time (is the logger's adapter stalled or its line held up?)");
    // A failed call says more than a short write before it.
    EXPECT_EQ(port->Read(buf, 8, n), std::error_code(PortError::HungUp));
    EXPECT_THAT(*io.Reason("ttyUSB0"), HasSubstr("failed in ReadFile"));
    io.Forget();
    EXPECT_FALSE(io.Reason("ttyUSB0"));
}

TEST(ReasonPortOpener, CancelledOpenIsNoFailureOfThePort) {
    // This factory's opener never gives a port, so the only thing the test can tell apart is how
    // the result is reported.
    PortFactory ports([](const std::string&, int32_t, std::stop_token,
                         std::error_code&) -> std::unique_ptr<Port> { return nullptr; },
                      {});
    ReasonPortOpener io(ports);
    std::stop_source cancel;
    // Stop is requested before Open, so the token is already stopped when it is passed.
    cancel.request_stop();
    std::error_code why;
    EXPECT_EQ(io.Open("ttyUSB0", 9600, cancel.get_token(), why), nullptr);
    EXPECT_EQ(why, PortError::Cancelled);
    // A cancel is not the port's failure: no reason is kept.
    EXPECT_FALSE(io.Reason("ttyUSB0"));
}

TEST(ReasonPortOpener, UnknownSchemeIsNeitherASerialNorANetworkPort) {
    PortFactory ports;
    ReasonPortOpener io(ports);
    std::error_code why;
    EXPECT_EQ(io.Open("telnet://127.0.0.1:4001", 9600, {}, why), nullptr);
    EXPECT_EQ(why, PortError::UnknownScheme);
    const auto reason = io.Reason("telnet://127.0.0.1:4001");
    ASSERT_TRUE(reason);
    // No transport says it is a network port, so it is called neither kind.
    EXPECT_THAT(*reason, HasSubstr("cannot open port \"telnet://127.0.0.1:4001\""));
    // The hint says the name is not a serial port.
    EXPECT_THAT(*reason, HasSubstr("(this is not the name of a serial port)"));
}

// The system's own reasons, from real ports, as the front ends show them.
TEST(ReasonPortOpener, SystemReasonsReachTheText) {
    PortFactory ports;
    {
        ReasonPortOpener io(ports);
        std::error_code why;
        // A bare name is looked up under /dev, as the "(/dev/ttyKLXnone)" in the reason shows.
        EXPECT_EQ(io.Open("ttyKLXnone", 9600, {}, why), nullptr);
        EXPECT_EQ(why, std::errc::no_such_file_or_directory);
        EXPECT_EQ(io.Reason("ttyKLXnone"),
                  "cannot open serial port \"ttyKLXnone\" (/dev/ttyKLXnone): " + why.message() +
                      " (no such port; is the logger's adapter plugged in?)");
    }
    // A pseudo-terminal pair gives a real device path with no hardware.
    test::PtyPair pty;
    {
        std::error_code why;
        // While one port holds the slave open, a second open of it fails with EBUSY.
        const std::unique_ptr<Port> held = ports.Open(pty.SlavePath(), 9600, {}, why);
        ASSERT_NE(held, nullptr) << why.message();
        ReasonPortOpener io(ports);
        EXPECT_EQ(io.Open(pty.SlavePath(), 9600, {}, why), nullptr);
        EXPECT_EQ(why, std::errc::device_or_resource_busy);
        const auto reason = io.Reason(pty.SlavePath());
        ASSERT_TRUE(reason);
        EXPECT_THAT(*reason, HasSubstr(std::strerror(EBUSY)));
        EXPECT_THAT(*reason, HasSubstr("(the port is held by another program"));
    }
    {
        ReasonPortOpener io(ports);
        std::error_code why;
        const std::unique_ptr<Port> port = io.Open(pty.SlavePath(), 9600, {}, why);
        ASSERT_NE(port, nullptr) << why.message();
        // Closing the master hangs up the slave's line, and the next ClearErrors reports HungUp.
        pty.CloseMaster();
        EXPECT_EQ(port->ClearErrors(), PortError::HungUp);
        EXPECT_EQ(io.Reason(pty.SlavePath()),
                  "serial port \"" + pty.SlavePath() +
                      "\" failed in ClearCommError (clearing the port's errors): the device hung "
                      "up (was the logger's adapter unplugged or the port closed by its other "
                      "end?)");
    }
}

// The default catalogue gives a heading and six built-in images, newest first.
TEST(FirmwareTable, SixBuiltInImagesNewestFirstAndTheFileOnTop) {
    Catalogue catalogue;
    const std::string table = FirmwareOverviewTable(catalogue, false);
    std::vector<std::string> lines;
    // Splits at each newline; a row counts only if a newline ends it, so the size check also needs
    // the final one.
    for (size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(table.substr(at, end - at));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex("Firmware +Version +Platform +Print +Date +BL")));
    // The newest image, 2.00 of 2017, is on top and the oldest, 1.08 of 2009, at the bottom.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("KLX56 +2\\.00 +F5328 A +A9 +05\\.07\\.2017 "
                                                      "09:23:56 +3\\.0")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[6], std::regex("KLX56 +1\\.08 +F1612 B +A2 +20\\.11\\.2009 "
                                                      "14:06:34 +2\\.0")))
        << lines[6];
    // Columns line up.
    EXPECT_EQ(lines[0].find("Version"), lines[1].find("2.00"));

    // With true, the loaded file's row comes right after the heading; a platform value the table
    // does not know is shown as "?".
    catalogue.LoadedFile().header = catalogue.Header(4);
    catalogue.LoadedFile().header.platform = 0x7777;
    const std::string withFile = FirmwareOverviewTable(catalogue, true);
    EXPECT_TRUE(
        std::regex_search(withFile, std::regex("^Firmware.*\nKLX56 +1\\.44 +\\? +A6/A7/A8")))
        << withFile;
}

// true gives the warning that measurements are cleared at both levels tried; false gives the save
// question at Normal and none at the internal levels.
TEST(Confirmation, TheUpdateButtonsQuestions) {
    EXPECT_EQ(UpdateQuestion(true, UserLevel::Normal),
              "This update clears all measurements!\r\nDo you really "
              "continue ?");
    EXPECT_EQ(UpdateQuestion(true, UserLevel::InternalFiles),
              UpdateQuestion(true, UserLevel::Normal));
    EXPECT_EQ(UpdateQuestion(false, UserLevel::Normal),
              "Do you save your measurements ?\r\nDo you really "
              "continue without saving ?");
    // An empty optional: no question, so nothing is asked.
    EXPECT_FALSE(UpdateQuestion(false, UserLevel::Internal));
    EXPECT_FALSE(UpdateQuestion(false, UserLevel::InternalFiles));
}

TEST(Confirmation, OnlyYesProceeds) {
    // Only "y" and "yes" proceed, in any case and with spaces around; an empty line, end of input,
    // "yess" or a yes in another language do not.
    const std::pair<const char*, bool> answers[] = {
        {"y\n", true}, {"YES\n", true}, {" yes \n", true}, {"n\n", false},
        {"\n", false}, {"", false},     {"yess\n", false}, {"ja\n", false},
    };
    for (const auto& [text, proceeds] : answers) {
        std::FILE* in = std::tmpfile();
        std::FILE* out = std::tmpfile();
        std::fputs(text, in);
        std::rewind(in);
        // The question's "\r\n" is written as "\n", and " [y/N] " follows, with N the answer when
        // nothing is given.
        EXPECT_EQ(AskYesNo("Q1\r\nQ2", in, out), proceeds) << text;
        EXPECT_EQ(ReadAll(out), "Q1\nQ2 [y/N] ");
        std::fclose(in);
        std::fclose(out);
    }
}

TEST(Confirmation, AllNamesItsPortsBeforeTheQuestionShownNotObeyed) {
    // One port: "this port" and the name indented two spaces, then the question unchanged, its
    // "\r\n" included.
    EXPECT_EQ(QuestionWithPorts("Q1\r\nQ2", {"/dev/ttyUSB0"}),
              "The update goes to this port:\n  /dev/ttyUSB0\nQ1\r\nQ2");
    // A name from the system may hold anything: the terminal shows it, it does not act on it.
    const std::string question =
        QuestionWithPorts("Q", {"/dev/ttyUSB0", "/dev/ttyUSB1\x1b[2J", "/dev/ttyACM0"});
    // No escape byte from the second name is left in the text.
    EXPECT_EQ(question.find('\x1b'), std::string::npos) << question;
    // Three ports: "these 3 ports", then each name on its own indented line in the order given;
    // rfind at 0 checks only the start.
    EXPECT_EQ(
        question.rfind("The update goes to these 3 ports:\n  /dev/ttyUSB0\n  /dev/ttyUSB1", 0), 0u)
        << question;
    EXPECT_NE(question.find("\n  /dev/ttyACM0\nQ"), std::string::npos) << question;
}

} // namespace
} // namespace klx::cli
