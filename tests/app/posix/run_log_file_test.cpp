// The run log file on POSIX: lines appended by several threads of several processes at once
// stay whole, one per run; a log that cannot be opened or written gives the system's reason.

#include "app/RunLog.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace klx::test {
namespace {

class RunLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/klx-run-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir_;
};

constexpr int kThreadsPerProcess = 4;
constexpr int kLinesPerThread = 300;
const LocalDateTime kDay{2026, 12, 17, 13, 5, 2, 60};

// One appender: its own file object, as each process and lane has its own descriptor.
void Append(const std::string& path, int process, int thread) {
    RunLogFile file(path);
    RunLogFacts facts{"klx56-cli", "1.0", "bench-pc", "bench-" + std::to_string(process), ""};
    for (int i = 0; i < kLinesPerThread; ++i) {
        RunRecord record("/dev/ttyUSB" + std::to_string(thread));
        // Long enough that a line split by another writer's would show.
        record.text = std::string(200 + i % 50, 'a' + static_cast<char>(thread));
        record.exitStatus = i % 2 == 0 ? 0 : 30;
        if (file.Append(RunLogLine(record, facts, kDay, kDay)))
            return;
    }
}

void AppendInThreads(const std::string& path, int process) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreadsPerProcess; ++t)
        threads.emplace_back([&path, process, t] { Append(path, process, t); });
}

TEST_F(RunLogFileTest, EightAppendersInTwoProcessesWriteWholeLinesOnePerRun) {
    const std::string path = dir_ + "/runs.log";
    // The second process is forked before any thread runs here.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        AppendInThreads(path, 2);
        ::_exit(0);
    }
    AppendInThreads(path, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const RunLogTally tally = TallyRunLog(ReadAll(path), "2026-12-17");
    EXPECT_TRUE(tally.unread.empty())
        << "line " << tally.unread.front().line << ": " << tally.unread.front().why;
    int32_t runs = 0;
    for (const RunLogTally::Row& row : tally.rows)
        runs += row.runs;
    EXPECT_EQ(runs, 2 * kThreadsPerProcess * kLinesPerThread);
    ASSERT_EQ(tally.rows.size(), 4u); // two benches, two outcomes
    for (const RunLogTally::Row& row : tally.rows)
        EXPECT_EQ(row.runs, kThreadsPerProcess * kLinesPerThread / 2) << row.station << row.code;
}

TEST_F(RunLogFileTest, AppendsToWhatIsThere) {
    const std::string path = dir_ + "/runs.log";
    std::ofstream(path) << "earlier\n";
    RunLogFile file(path);
    ASSERT_FALSE(file.Open());
    ASSERT_FALSE(file.Append("{\"a\":1}"));
    ASSERT_FALSE(file.Append("{\"b\":2}"));
    EXPECT_EQ(ReadAll(path), "earlier\n{\"a\":1}\n{\"b\":2}\n");
}

TEST_F(RunLogFileTest, TheSystemsReasonWhenTheLogCannotBeOpenedOrWritten) {
    RunLogFile missingFolder(dir_ + "/no/such/folder/runs.log");
    EXPECT_EQ(missingFolder.Open(), std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(missingFolder.Append("{}"), std::error_code(ENOENT, std::system_category()));

    // A full disk: the file opens, the line does not go in. The file-size limit stands in for
    // the disk, so that the log is the regular file a log must be.
    const std::string path = dir_ + "/full.log";
    std::ofstream(path) << "earlier\n";
    RunLogFile full(path);
    ASSERT_FALSE(full.Open());
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit atEnd = before;
    atEnd.rlim_cur = 8;
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &atEnd), 0);
    const std::error_code error = full.Append("{}");
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, std::error_code(EFBIG, std::system_category()));
    EXPECT_EQ(RunLogErrorText(path, error),
              "cannot write the run log \"" + path + "\": File too large");
    EXPECT_EQ(ReadAll(path), "earlier\n");
}

// A log is a regular file or a new one. Anything else is refused with its kind, and a FIFO
// without a reader is refused at once instead of blocking the open; links are followed.
TEST_F(RunLogFileTest, OnlyARegularFileIsALogAndNothingBlocksItsOpen) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir_ + "/socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::ofstream(dir_ + "/runs.log") << "{}\n";
    std::filesystem::create_symlink(dir_ + "/runs.log", dir_ + "/link.log");
    std::filesystem::create_symlink(fifo, dir_ + "/fifo-link");
    std::filesystem::create_symlink(dir_ + "/later.log", dir_ + "/dangling.log");

    struct Case {
        const char* what;
        std::string path;
        std::error_code append; // of the open for appending
        std::error_code read;   // of the open for reading
    };
    const std::error_code ok;
    const Case cases[] = {
        {"a regular file", dir_ + "/runs.log", ok, ok},
        {"a link to one", dir_ + "/link.log", ok, ok},
        // Created by the open for appending, so there to read.
        {"a new file", dir_ + "/new.log", ok, ok},
        {"a dangling link", dir_ + "/dangling.log", ok, ok},
        {"a FIFO", fifo, FileKindError::Fifo, FileKindError::Fifo},
        {"a link to a FIFO", dir_ + "/fifo-link", FileKindError::Fifo, FileKindError::Fifo},
        {"a directory", dir_, FileKindError::Directory, FileKindError::Directory},
        {"a device", "/dev/null", FileKindError::Device, FileKindError::Device},
        {"a socket", socketPath, FileKindError::Socket, FileKindError::Socket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckRegularOrMissing(c.path), c.append);
        EXPECT_EQ(RunLogInput(dir_ + "/missing.log").Open(),
                  std::error_code(ENOENT, std::system_category()));
        RunLogFile file(c.path);
        EXPECT_EQ(file.Open(), c.append) << file.Open().message();
        RunLogInput input(c.path);
        EXPECT_EQ(input.Open(), c.read) << input.Open().message();
    }
    ::close(listener);
    EXPECT_EQ(ReadAll(dir_ + "/runs.log"), "{}\n");
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/later.log"));
    EXPECT_EQ(std::error_code(FileKindError::Fifo).message(),
              "it is a FIFO (named pipe), not a regular file");
}

// The day's tally of a log file is read piece by piece and names the reason when it cannot be.
TEST_F(RunLogFileTest, TheTallyOfAFileIsReadAsAStream) {
    const std::string path = dir_ + "/runs.log";
    {
        RunLogFile file(path);
        RunLogFacts facts{"klx56-cli", "1.0", "pc", "bench", ""};
        RunRecord record("/dev/ttyUSB0");
        record.text = "done";
        // More than one piece of the reader's.
        for (int i = 0; i < 400; ++i)
            ASSERT_FALSE(file.Append(RunLogLine(record, facts, kDay, kDay)));
    }
    std::ofstream(path, std::ios::app) << "broken";
    std::vector<size_t> unread;
    RunLogTally tally;
    ASSERT_FALSE(TallyRunLogFile(
        path, "2026-12-17", [&](const RunLogTally::Unread& u) { unread.push_back(u.line); },
        tally));
    ASSERT_EQ(tally.rows.size(), 1u);
    EXPECT_EQ(tally.rows[0].runs, 400);
    EXPECT_EQ(unread, std::vector<size_t>{401});
    EXPECT_EQ(TallyRunLogFile(dir_, "2026-12-17", {}, tally),
              std::error_code(FileKindError::Directory));
}

} // namespace
} // namespace klx::test
