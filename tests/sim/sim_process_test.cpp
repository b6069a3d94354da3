// klx56-sim as a program on a pseudo-terminal, in real time.
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace klx::sim::test {
namespace {

// Files of one test in the temporary folder, removed when the test is over.
class TempFiles {
public:
    TempFiles() = default;
    // Not copyable, so each path is removed only once, by the one owner.
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    // Removes every path handed out; a file the test never created just makes std::remove fail,
    // which is ignored.
    ~TempFiles() {
        for (const std::string& path : paths_)
            std::remove(path.c_str());
    }

    // Only builds and records a name; it creates no file. Process id and test name keep parallel
    // runs and different tests from sharing a file.
    std::string Path(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        paths_.push_back(::testing::TempDir() + "klxsim_" + std::to_string(getpid()) + "_" +
                         info->name() + "_" + name);
        return paths_.back();
    }

private:
    std::vector<std::string> paths_;
};

// A file that cannot be opened gives an empty list, because the first getline already fails.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Only an 8-byte reply carries a class, in bytes 2 and 3. Any other size gives 0, so a missing or
// cut reply fails the comparison instead of reading out of range.
uint16_t ClassOf(const Bytes& reply) {
    return reply.size() == 8 ? MakeWord(reply[2], reply[3]) : 0;
}

TEST(SimProcess, RunsAWholeUpdateAcrossAReopenAndWritesItsFilesOnSigterm) {
    TempFiles temp;
    const std::string link = temp.Path("port"), records = temp.Path("records"),
                      transcript = temp.Path("transcript");
    SimProcess sim({"--preset", "6", "--link", link, "--restart-delay-ms", "100", "--records-out",
                    records, "--transcript-out", transcript});
    // The simulator's first output line must be the pseudo-terminal's path under /dev/pts/.
    ASSERT_EQ(sim.FirstLine().rfind("/dev/pts/", 0), 0u) << sim.FirstLine();
    ASSERT_TRUE(sim.OpenPort(link));

    // The wake frame gets no reply. The identity reply shows preset 6's application class, and
    // after the entry frame and the reopen it shows its bootloader class 0xC802.
    EXPECT_TRUE(sim.Exchange(kWakeFrame, 0).empty());
    EXPECT_EQ(ClassOf(sim.Exchange(kIdentityFrame, 8)), 26118);
    sim.Exchange(kEntryFrame, 0);
    // The updater closes the port between runs; the simulator must not notice.
    sim.ClosePort();
    ASSERT_TRUE(sim.OpenPort(link));
    EXPECT_EQ(ClassOf(sim.Exchange(kIdentityFrame, 8)), 0xC802);

    HexCodec codec;
    ASSERT_TRUE(DecodeReply(sim.Exchange(Request(0x20), 23), codec));
    EXPECT_EQ(MakeWord(codec.record[4], codec.record[5]), 12);
    // This word is read as bytes 5 then 4, the reverse of the order used for the word above.
    ASSERT_TRUE(DecodeReply(sim.Exchange(Request(0x30, 96), 139), codec));
    EXPECT_EQ(MakeWord(codec.record[5], codec.record[4]), 26118);
    EXPECT_EQ(sim.Exchange(Request(0x31), 13).size(), 13u);
    const std::vector<std::string> sent = {DataRecord(0x128, 1), DataRecord(0x129, 2),
                                           DataRecord(0x3DF, 3)};
    // Every data record comes back whole as its echo, 139 characters.
    for (const std::string& r : sent)
        EXPECT_EQ(Text(sim.Exchange(r, 139)), r);
    // Request 0x33 gets no reply, and nothing follows within 50 ms. The 200 ms sleep outlasts the
    // 100 ms restart delay, after which the application class is back.
    EXPECT_TRUE(sim.Exchange(Request(0x33), 0).empty());
    EXPECT_TRUE(sim.Read(8, 50).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ClassOf(sim.Exchange(kIdentityFrame, 8)), 26118);

    int status = -1;
    // Stop must end the process within 3000 ms with exit status 0. Only then are the records and
    // transcript files complete to read.
    ASSERT_TRUE(sim.Stop(status, 3000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadLines(records), sent);
    const std::vector<std::string> lines = ReadLines(transcript);
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    EXPECT_NE(all.find("RX frame 81 00 00 00 00 00 00 AA"), std::string::npos) << all;
    EXPECT_NE(all.find("TX line " + sent[2]), std::string::npos) << all;
    struct stat st;
    // lstat fails because the simulator removed its link on the way out.
    EXPECT_NE(lstat(link.c_str(), &st), 0); // the link goes with the simulator
}

TEST(SimProcess, ExitsByItselfOnceAnUpdateHasCompleted) {
    TempFiles temp;
    const std::string records = temp.Path("records");
    SimProcess sim({"--start-in-bootloader", "--restart-delay-ms", "20", "--exit-after-update",
                    "--idle-exit-ms", "150", "--records-out", records});
    ASSERT_TRUE(sim.OpenPort());
    EXPECT_EQ(sim.Exchange(Request(0x31), 13).size(), 13u);
    EXPECT_EQ(sim.Exchange(DataRecord(0x2800), 139).size(), 139u);
    sim.Exchange(Request(0x33), 0);
    int status = -1;
    // Within 300 ms it does not exit, since no identity request has yet seen the restarted
    // application. After that request and the port's close, the 150 ms idle time lets it exit by
    // itself with status 0.
    EXPECT_FALSE(sim.WaitExit(status, 300)); // the restart is not confirmed yet
    EXPECT_EQ(ClassOf(sim.Exchange(kIdentityFrame, 8)), 26118);
    sim.ClosePort();
    ASSERT_TRUE(sim.WaitExit(status, 3000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadLines(records), std::vector<std::string>{DataRecord(0x2800)});
}

TEST(SimProcess, PacesBothDirectionsAtLineSpeed) {
    SimProcess sim({"--start-in-bootloader", "--baud", "9600"});
    ASSERT_TRUE(sim.OpenPort());
    EXPECT_EQ(sim.Exchange(Request(0x31), 13).size(), 13u);
    const auto start = SteadyClock::now();
    const Bytes echo = sim.Exchange(DataRecord(0x2800), 139, 1000);
    const int64_t ms = ElapsedMs(start);
    EXPECT_EQ(echo.size(), 139u);
    // 139 characters in, 139 out, 10 bits each at 9600 baud.
    EXPECT_GE(ms, 2 * 139 * 10 * 1000 / 9600 - 5);
}

TEST(SimProcess, UsbAdapterHoldsTheTailOfEveryReplyForItsLatencyTimer) {
    SimProcess sim({"--start-in-bootloader", "--usb-latency-ms", "250"});
    ASSERT_TRUE(sim.OpenPort());
    // A frame never fills a packet: all of it waits for the timer.
    auto start = SteadyClock::now();
    // The 13-character reply is under one 62-character packet, so all of it waits the 250 ms.
    EXPECT_EQ(sim.Exchange(Request(0x31), 13, 2000).size(), 13u);
    EXPECT_GE(ElapsedMs(start), 250);

    // A record echo: two full packets at once, the last 15 characters after the timer.
    const std::string record = DataRecord(0x2800);
    start = SteadyClock::now();
    const Bytes head = sim.Exchange(record, 124, 2000);
    ASSERT_EQ(head.size(), 124u);
    const auto headAt = SteadyClock::now();
    // A read with no wait: anything here would mean the 15-character tail came out before the
    // timer.
    const Bytes early = sim.Read(1, 0);
    // Only meaningful while the timer cannot have run out, whatever the machine's load.
    if (ElapsedMs(headAt) < 100) {
        EXPECT_TRUE(early.empty());
    }
    Bytes tail = early;
    // Reads only what the early read did not already get, so head and tail together must be the
    // record.
    const Bytes rest = sim.Read(15 - early.size(), 2000);
    tail.insert(tail.end(), rest.begin(), rest.end());
    EXPECT_GE(ElapsedMs(start), 250);
    EXPECT_EQ(Text(head) + Text(tail), record);
}

TEST(SimProcess, UsbAdapterAtLowLatencyPassesEveryReplyWhole) {
    SimProcess sim({"--start-in-bootloader", "--usb-latency-ms", "16", "--usb-low-latency"});
    ASSERT_TRUE(sim.OpenPort());
    EXPECT_EQ(sim.Exchange(Request(0x31), 13).size(), 13u);
    const std::string record = DataRecord(0x2800);
    // With low latency the full 139-character echo arrives within 1000 ms.
    EXPECT_EQ(Text(sim.Exchange(record, 139, 1000)), record);
}

TEST(SimProcess, HangsUpAfterKRecordsAndTheUpdaterSeesItsPortFail) {
    TempFiles temp;
    const std::string records = temp.Path("records");
    SimProcess sim(
        {"--start-in-bootloader", "--hangup-after-records", "1", "--records-out", records});
    ASSERT_TRUE(sim.OpenPort());
    sim.Exchange(Request(0x31), 13);
    // The first record is echoed and the port still works. The second makes the simulator hang up,
    // the port fails, and the process exits. Only one record is written to the file.
    EXPECT_EQ(sim.Exchange(DataRecord(0x2800), 139).size(), 139u);
    EXPECT_FALSE(sim.PortFailed());
    sim.Exchange(DataRecord(0x2840), 139, 1000);
    EXPECT_TRUE(sim.PortFailed());
    int status = -1;
    ASSERT_TRUE(sim.WaitExit(status, 3000));
    EXPECT_EQ(ReadLines(records).size(), 1u);
}

TEST(SimProcess, StrayBytesArriveDuringThePauseAndThePurgeDiscardsThem) {
    SimProcess sim({"--stray-bytes"});
    ASSERT_TRUE(sim.OpenPort());
    sim.Exchange(kWakeFrame, 0);
    // After the wake frame, stray bytes must arrive within a second. After a 20 ms pause the
    // identity reply still reads class 26118.
    EXPECT_FALSE(sim.Read(1, 1000).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ClassOf(sim.Exchange(kIdentityFrame, 8)), 26118);
}

TEST(SimProcess, RefusesABadCommandLineAndPrintsHelp) {
    {
        // An unknown request makes the simulator print no first line and exit with status 2.
        // --help prints the usage line and exits with 0.
        SimProcess sim({"--no-reply", "nothing:1"});
        EXPECT_TRUE(sim.FirstLine().empty());
        int status = -1;
        ASSERT_TRUE(sim.WaitExit(status, 3000));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    }
    {
        SimProcess sim({"--help"});
        EXPECT_EQ(sim.FirstLine().rfind("Usage: klx56-sim", 0), 0u);
        int status = -1;
        ASSERT_TRUE(sim.WaitExit(status, 3000));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace
} // namespace klx::sim::test
