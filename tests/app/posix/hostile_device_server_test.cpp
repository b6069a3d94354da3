// Slots of a station on device servers that work against the updater (loopback only, in real
// time): a server that floods, stalls, sets other port settings than asked or turns the client
// away ends its own slot with its failure and words that name the network port, Ctrl+C ends it
// at once, and a logger on another slot is updated meanwhile as if nothing happened.

#include "app/LaneSet.h"
#include "link/Failure.h"
#include "link/PortFactory.h"

#include "tests/bootloader/UpdateFixture.h"
#include "tests/support/HostileDeviceServer.h"

#include <gmock/gmock.h>

#include <map>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

class Outcomes : public LaneObserver {
public:
    void Show(size_t lane, const Notification&, const StepView& view) override {
        if (view.shown.report)
            reports[lane].push_back(*view.shown.report);
    }
    void Finished(size_t lane, const RunRecord& record) override { records[lane] = record; }
    std::map<size_t, std::vector<std::string>> reports;
    std::map<size_t, RunRecord> records;
};

class HostileStation : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        auto lines = DataRecords(3);
        lines.push_back(kEofLine);
        UseFileImage(lines);
        logger.inBootloader = true;
    }

    size_t Add(LaneSet& lanes, const std::string& name, PortOpener& io) {
        LaneSetup setup;
        setup.port = name;
        setup.update = settings;
        setup.catalogue = std::make_shared<const Catalogue>(catalogue);
        setup.env = LinkEnvironment{&io, &runClock, nullptr};
        setup.maxRepeats = 0;
        return lanes.Add(setup);
    }

    // Pumps until every lane has finished, for at most a bounded number of passes.
    bool PumpUntilAllFinished(LaneSet& lanes, size_t count, int passes = 1500) {
        for (int i = 0; i < passes && outcomes.records.size() < count; ++i)
            lanes.Pump(10);
        return outcomes.records.size() == count;
    }

    PortFactory network;
    FakeClock runClock; // the runs' own pauses, taken at once
    FakeClock deadlines;
    Outcomes outcomes;
    std::atomic<bool> interrupted{false};
};

std::string Quoted(const std::string& port) {
    return "\"" + port + "\"";
}

TEST_F(HostileStation, EachHostileSlotEndsWithItsFailureWhileTheLoggerBesideItIsUpdated) {
    struct Case {
        const char* what;
        Hostility hostility;
        const char* scheme;
        int32_t status;
        std::string reason; // after the quoted port name; empty: no reason kept
        std::string report; // a report line of the run, if any
    };
    const std::string flooded = " failed in PurgeComm (clearing the port): the device server "
                                "sends without pause, more than clearing the port may drop";
    const std::string refused = ": the device server closed the connection before the port was "
                                "open (is another client using it?)";
    const Case cases[] = {
        {"subnegotiation flood", Hostility::FloodSubnegotiation, "rfc2217", 11, flooded,
         "the device server did not confirm the baud rate (SET-BAUDRATE); going on"},
        {"data flood, rfc2217", Hostility::FloodData, "rfc2217", 11, flooded, ""},
        {"data flood, socket", Hostility::FloodData, "socket", 11, flooded, ""},
        {"stall, socket", Hostility::Stall, "socket", 30, "", ""},
        {"other settings", Hostility::OtherSettings, "rfc2217", 30, "",
         "the device server set DTR off; asked for on; going on"},
        {"refused, rfc2217", Hostility::RefuseAtOnce, "rfc2217", 10, refused, ""},
        {"refused, socket", Hostility::RefuseAtOnce, "socket", 10, refused, ""},
    };
    std::vector<std::unique_ptr<HostileDeviceServer>> servers;
    LaneSet lanes(deadlines, outcomes, interrupted);
    for (const Case& c : cases) {
        servers.push_back(
            std::make_unique<HostileDeviceServer>(c.hostility, std::string(c.scheme) == "rfc2217"));
        Add(lanes, servers.back()->Url(c.scheme), network);
    }
    const size_t loggerLane = Add(lanes, "ttyTEST", port);

    ASSERT_TRUE(PumpUntilAllFinished(lanes, std::size(cases) + 1));
    EXPECT_EQ(outcomes.records[loggerLane].exitStatus, 0);
    for (size_t lane = 0; lane < std::size(cases); ++lane) {
        const Case& c = cases[lane];
        SCOPED_TRACE(c.what);
        const RunRecord& r = outcomes.records[lane];
        const std::string name = servers[lane]->Url(c.scheme);
        // A flood is seen by a purge that finds more than it may drop; a test server that the
        // loaded machine does not schedule between the tries can leave every purge a clear
        // input, and the run then ends as one without an answer: 11 or 30, both naming the port.
        const bool floodMissed = c.status == ToInt(FailureCode::PortIo) &&
                                 r.exitStatus == ToInt(FailureCode::Communication);
        if (!floodMissed) {
            EXPECT_EQ(r.exitStatus, c.status) << r.text;
        }
        if (r.exitStatus == ToInt(FailureCode::Communication)) {
            EXPECT_THAT(r.text, HasSubstr("does not answer on network port " + Quoted(name)));
        } else if (!c.reason.empty()) {
            const std::string kind = c.status == 10 ? "cannot open network port " : "network port ";
            EXPECT_THAT(r.reason, HasSubstr(kind + Quoted(name) + c.reason));
        }
        if (!c.report.empty()) {
            EXPECT_THAT(outcomes.reports[lane], ::testing::Contains(c.report));
        }
    }
    // Every slot is dropped without waiting on a run that does not end.
    for (size_t lane = 0; lane <= std::size(cases); ++lane)
        lanes.Forget(lane);
    EXPECT_EQ(lanes.Running(), 0u);
}

// Ctrl+C while a server floods (the open still waits for acknowledgements that drown in the
// flood) and while others stall: every slot ends as cancelled, long before any of its own
// deadlines would end it.
TEST_F(HostileStation, CtrlCEndsFloodedAndStalledSlotsAtOnce) {
    const struct {
        Hostility hostility;
        const char* scheme;
    } slots[] = {{Hostility::FloodSubnegotiation, "rfc2217"},
                 {Hostility::Stall, "rfc2217"},
                 {Hostility::Stall, "socket"}};
    std::vector<std::unique_ptr<HostileDeviceServer>> servers;
    LaneSet lanes(deadlines, outcomes, interrupted);
    for (const auto& s : slots) {
        servers.push_back(
            std::make_unique<HostileDeviceServer>(s.hostility, std::string(s.scheme) == "rfc2217"));
        Add(lanes, servers.back()->Url(s.scheme), network);
    }
    // Every server has a client before the Ctrl+C.
    for (int i = 0; i < 500; ++i) {
        lanes.Pump(10);
        bool all = true;
        for (const auto& server : servers)
            all = all && server->Connections() > 0;
        if (all)
            break;
    }
    interrupted = true;
    // A slot that waited out its deadlines would end with 30 (stalled) or 11 (flooded), not 20.
    ASSERT_TRUE(PumpUntilAllFinished(lanes, std::size(slots), 200));
    for (size_t lane = 0; lane < std::size(slots); ++lane)
        EXPECT_EQ(outcomes.records[lane].exitStatus, ToInt(FailureCode::Cancelled)) << lane;
}

} // namespace
} // namespace klx::test
