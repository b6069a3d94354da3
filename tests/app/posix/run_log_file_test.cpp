// The run log file on POSIX: lines appended by several threads of several processes at once
// stay whole, one per run; a log that cannot be opened or written gives the system's reason.

#include "app/FileSizeSignal.h"
#include "app/RunLog.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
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

// What went into a log: the letters of the whole runs in order ("run-A" …), and the lines the
// tally could not read.
struct LogContent {
    std::string runs;
    size_t unread = 0;
};

LogContent ContentOf(const std::string& text) {
    LogContent content;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const RunLogTally tally = TallyRunLog(line, "2026-12-17");
        if (tally.unreadCount != 0) {
            ++content.unread;
            continue;
        }
        if (const size_t at = line.find("run-"); at != std::string::npos && !tally.rows.empty())
            content.runs += line[at + 4];
    }
    return content;
}

std::string RunLine(char letter) {
    RunRecord record("/dev/ttyUSB0");
    // Long enough that a limit a few bytes past the end cuts it in its middle.
    record.text = std::string("run-") + letter + std::string(300, '.');
    return RunLogLine(record, RunLogFacts{"klx56-cli", "1.0", "pc", "bench", "Ann"}, kDay, kDay);
}

bool SetSizeLimit(rlim_t limit) {
    struct rlimit now {};
    if (::getrlimit(RLIMIT_FSIZE, &now) != 0)
        return false;
    now.rlim_cur = std::min(limit, now.rlim_max);
    return ::setrlimit(RLIMIT_FSIZE, &now) == 0;
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Sets or clears the append-only attribute (the file then refuses to shrink); false where the
// file system or the caller's rights have none.
bool AppendOnly(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// Three runs A, B and C go into one log; something happens to the file before B and is undone
// before C. Nothing may be lost but the line the disk refused, each loss is named by its reason,
// a log opened again says so once, and the tally reads every whole line.
TEST_F(RunLogFileTest, WhatHappensToTheFileLosesNothingButWhatTheDiskRefused) {
    IgnoreFileSizeSignal();
    struct rlimit unlimited {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // A small disk of its own, where the test may mount one (as root).
    const std::string small = dir_ + "/small";
    std::filesystem::create_directory(small);
    const bool smallDisk = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    const std::string filler = small + "/filler";

    // A step is false where the case cannot be set up on this machine.
    using Step = std::function<bool(const std::string& path)>;
    const Step nothing = [](const std::string&) { return true; };
    const std::error_code ok;
    const std::error_code tooLarge(EFBIG, std::system_category());
    const std::error_code full(ENOSPC, std::system_category());
    struct Case {
        const char* what;
        std::string folder;
        Step before;        // before B
        Step after;         // before C
        std::error_code b;  // of B's append
        const char* notice; // after B; none after C
        std::string runs;   // the whole runs at the path
        size_t unread;
        std::string rotated; // the runs in the file renamed away
    };
    const Case cases[] = {
        {"deleted", dir_ + "/deleted",
         [](const std::string& path) { return ::unlink(path.c_str()) == 0; }, nothing, ok,
         "was removed or renamed while open", "BC", 0, ""},
        {"renamed, the new file made by the rotation (logrotate's create mode)", dir_ + "/rotated",
         [](const std::string& path) {
             std::filesystem::rename(path, path + ".1");
             return std::ofstream(path).good();
         },
         nothing, ok, "was replaced by another file (rotated)", "BC", 0, "A"},
        {"renamed, nothing made in its place", dir_ + "/renamed",
         [](const std::string& path) { return ::rename(path.c_str(), (path + ".1").c_str()) == 0; },
         nothing, ok, "was removed or renamed while open", "BC", 0, "A"},
        {"a file-size limit at the line's start", dir_ + "/limit",
         [](const std::string& path) { return SetSizeLimit(static_cast<rlim_t>(SizeOf(path))); },
         [&](const std::string&) { return SetSizeLimit(unlimited.rlim_cur); }, tooLarge, "", "AC",
         0, ""},
        {"a file-size limit in the line's middle: cut back", dir_ + "/cut",
         [](const std::string& path) {
             return SetSizeLimit(static_cast<rlim_t>(SizeOf(path) + 40));
         },
         [&](const std::string&) { return SetSizeLimit(unlimited.rlim_cur); }, tooLarge, "", "AC",
         0, ""},
        {"cut in the middle, and the file refuses to shrink: only the torn line is lost",
         dir_ + "/torn",
         [](const std::string& path) {
             return AppendOnly(path, true) && SetSizeLimit(static_cast<rlim_t>(SizeOf(path) + 40));
         },
         [&](const std::string&) { return SetSizeLimit(unlimited.rlim_cur); }, tooLarge, "", "AC",
         1, ""},
        {"a full disk in the line's middle, then space again", small,
         [&](const std::string& path) {
             if (!smallDisk)
                 return false;
             // The log ends 40 bytes before a page of the disk, and the disk is filled.
             const off_t size = SizeOf(path);
             std::ofstream(path, std::ios::app) << std::string(4096 - size - 41, ' ') << '\n';
             const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             const std::string page(4096, 'x');
             while (::write(fd, page.data(), page.size()) > 0) {
             }
             ::close(fd);
             return true;
         },
         [&](const std::string&) { return ::unlink(filler.c_str()) == 0; }, full, "", "AC", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(c.folder);
        const std::string path = c.folder + "/runs.log";
        RunLogFile file(path);
        ASSERT_FALSE(file.Append(RunLine('A')));
        if (!c.before(path)) {
            // Named, and the other cases still run.
            std::fprintf(stderr, "not set up on this machine: %s\n", c.what);
            continue;
        }
        const std::error_code b = file.Append(RunLine('B'));
        const std::string notice = file.TakeNotice();
        ASSERT_TRUE(c.after(path));
        const std::error_code last = file.Append(RunLine('C'));
        AppendOnly(path, false);
        EXPECT_EQ(b, c.b) << b.message();
        EXPECT_FALSE(last) << last.message();
        if (*c.notice) {
            EXPECT_THAT(notice, ::testing::HasSubstr(c.notice));
            EXPECT_THAT(notice, ::testing::HasSubstr(path));
        } else {
            EXPECT_EQ(notice, "");
        }
        EXPECT_EQ(file.TakeNotice(), "");
        const LogContent content = ContentOf(ReadAll(path));
        EXPECT_EQ(content.runs, c.runs);
        EXPECT_EQ(content.unread, c.unread);
        if (!c.rotated.empty())
            EXPECT_EQ(ContentOf(ReadAll(path + ".1")).runs, c.rotated);
    }
    if (smallDisk)
        ::umount2(small.c_str(), MNT_DETACH);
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
