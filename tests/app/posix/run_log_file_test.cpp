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

    RunLogFile folder(dir_);
    EXPECT_EQ(folder.Open(), std::error_code(EISDIR, std::system_category()));

    // A full disk: the file opens, the line does not go in.
    RunLogFile full("/dev/full");
    ASSERT_FALSE(full.Open());
    const std::error_code error = full.Append("{}");
    EXPECT_EQ(error, std::error_code(ENOSPC, std::system_category()));
    EXPECT_EQ(RunLogErrorText("/dev/full", error),
              "cannot write the run log \"/dev/full\": No space left on device");
}

} // namespace
} // namespace klx::test
