#include "FaultPlan.h"

#include "firmware/Catalogue.h"
#include "link/net/NetConnect.h"
#include "protocol/HexRecord.h"

#include <array>

namespace klx::soak {

namespace {

// The simulator's requests whose replies a fault can spoil, and whether they belong to the
// format (which then has to run for the fault to be met).
struct FaultedRequest {
    const char* name;
    bool format;
};
constexpr std::array<FaultedRequest, 9> kRequests = {{{"identity", false},
                                                      {"platform", false},
                                                      {"classread", false},
                                                      {"start", false},
                                                      {"record", false},
                                                      {"format-start", true},
                                                      {"erase", true},
                                                      {"poll", true},
                                                      {"format-end", true}}};

// Up to 12 spoiled tries: below 5 the exchange recovers by itself, from 5 on one or two whole
// exchanges fail and the front end's repeat has to clear it.
constexpr int32_t kMaxSpoiledTries = 12;
constexpr int32_t kMaxBootDelayMs = 3000;
constexpr int32_t kPollPauseMs = 100;
constexpr int32_t kMaxPolls = 20;
constexpr int32_t kBlocks = 1024;

// A network's delay: a round trip of up to this, in each direction half of it.
constexpr int32_t kMaxRoundTripMs = 20;
// A reply in up to three pieces, 2 ms apart.
constexpr int32_t kSplitReplyMs = 2 * 2;
// Opening a network port: the connect, and for RFC 2217 the negotiation and the wait for the
// acknowledgements of the settings (longer when one never comes).
constexpr int32_t kOpenSocketMs = 500;
constexpr int32_t kOpenRfc2217Ms = 3000 + 1000;

int32_t Uniform(std::mt19937_64& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A network fault on top of the plan (its kind is already drawn); false for a logger's fault.
bool DrawNetworkFault(std::mt19937_64& rng, int32_t recordCount, FaultPlan& plan,
                      std::string& arg) {
    if (plan.kind == "rtt-ms") {
        const int32_t rtt = Uniform(rng, 1, kMaxRoundTripMs);
        arg = std::to_string(rtt);
        plan.exchangeWaitMs += rtt;
        plan.tryWaitMs += ReadMarginMs(rtt);
        plan.openWaitMs += 8 * rtt;
        return true;
    }
    if (plan.kind == "split-replies") {
        plan.exchangeWaitMs += kSplitReplyMs;
        return true;
    }
    if (plan.kind == "drop-after-records") {
        arg = std::to_string(Uniform(rng, 0, recordCount - 1));
        return true;
    }
    if (plan.kind == "no-ack") {
        arg = Uniform(rng, 0, 1) == 0 ? "set-control" : "purge";
        return true;
    }
    return false;
}

} // namespace

const std::vector<std::string>& FaultKinds() {
    static const std::vector<std::string> kinds = {"none",
                                                   "no-reply",
                                                   "bad-crc",
                                                   "short-reply",
                                                   "late-reply",
                                                   "wrong-echo",
                                                   "wrong-echo-always",
                                                   "stay-in-app",
                                                   "boot-delay-ms",
                                                   "class-after-restart",
                                                   "block-never-done",
                                                   "block-done-at-poll",
                                                   "hangup-after-records",
                                                   "stray-bytes"};
    return kinds;
}

std::vector<std::string> NetworkFaultKinds(const std::string& transport) {
    if (transport == "socket")
        return {"rtt-ms", "split-replies", "drop-after-records"};
    if (transport == "rfc2217")
        return {"rtt-ms", "split-replies", "drop-after-records", "no-ack"};
    return {};
}

const std::vector<std::string>& Transports() {
    static const std::vector<std::string> transports = {"pty", "socket", "rfc2217"};
    return transports;
}

std::vector<std::string> ImageDataRecords(int32_t slot) {
    const Catalogue catalogue;
    std::vector<std::string> records;
    HexCodec codec;
    for (int32_t i = 0; i < catalogue.LastLine(slot); ++i) {
        const std::string line = catalogue.Line(slot, i);
        codec.line = line;
        if (codec.Decode() && codec.record[0] == 64 && codec.record[3] == 0)
            records.push_back(line);
    }
    return records;
}

FaultPlan DrawFaultPlan(std::mt19937_64& rng, int32_t preset, int32_t recordCount) {
    FaultPlan plan;
    plan.transport = Transports()[static_cast<size_t>(Uniform(rng, 0, 2))];
    plan.preset = preset;
    plan.simArgs = {"--preset", std::to_string(preset)};
    if (plan.transport != "pty") {
        plan.simArgs.insert(plan.simArgs.begin(),
                            {"--listen", plan.transport == "socket" ? "tcp:0" : "rfc2217:0"});
        plan.openWaitMs = plan.transport == "socket" ? kOpenSocketMs : kOpenRfc2217Ms;
    }
    // A format now and then, also when the fault does not need one.
    plan.format = Uniform(rng, 0, 7) == 0;

    // On a network port the network's faults stand beside the logger's, each kind as likely.
    std::vector<std::string> kinds = FaultKinds();
    for (const std::string& kind : NetworkFaultKinds(plan.transport))
        kinds.push_back(kind);
    plan.kind = kinds[static_cast<size_t>(Uniform(rng, 0, static_cast<int32_t>(kinds.size()) - 1))];
    const std::string option = "--" + plan.kind;
    std::string arg;

    if (DrawNetworkFault(rng, recordCount, plan, arg)) {
        // drawn
    } else if (plan.kind == "no-reply" || plan.kind == "bad-crc" || plan.kind == "short-reply" ||
               plan.kind == "late-reply") {
        const FaultedRequest& req =
            kRequests[static_cast<size_t>(Uniform(rng, 0, kRequests.size() - 1))];
        const int32_t k = Uniform(rng, 1, kMaxSpoiledTries);
        arg = std::string(req.name) + ":" + std::to_string(k);
        plan.spoiledTries = k;
        plan.format = plan.format || req.format;
    } else if (plan.kind == "wrong-echo" || plan.kind == "wrong-echo-always") {
        arg = std::to_string(Uniform(rng, 0, recordCount - 1));
        plan.spoiledTries = 1;
    } else if (plan.kind == "boot-delay-ms") {
        const int32_t ms = Uniform(rng, 0, kMaxBootDelayMs);
        arg = std::to_string(ms);
        plan.extraWaitMs = ms;
    } else if (plan.kind == "class-after-restart") {
        // Another model's class, or nonsense: never the image's 26118.
        const std::array<uint16_t, 4> classes = {26113, 26117, 26119, 0x1234};
        plan.classAfterRestart = classes[static_cast<size_t>(Uniform(rng, 0, 3))];
        arg = std::to_string(plan.classAfterRestart);
    } else if (plan.kind == "block-never-done") {
        arg = std::to_string(Uniform(rng, 0, kBlocks - 1));
        plan.format = true;
        plan.formatCannotComplete = true;
        plan.extraWaitMs = kMaxPolls * kPollPauseMs;
    } else if (plan.kind == "block-done-at-poll") {
        // Up to 20 polls still succeed; 21 or more is a block the format gives up on.
        const int32_t poll = Uniform(rng, 1, kMaxPolls + 3);
        arg = std::to_string(Uniform(rng, 0, kBlocks - 1)) + ":" + std::to_string(poll);
        plan.format = true;
        plan.formatCannotComplete = poll > kMaxPolls;
        plan.extraWaitMs = std::min(poll, kMaxPolls) * kPollPauseMs;
    } else if (plan.kind == "hangup-after-records") {
        arg = std::to_string(Uniform(rng, 0, recordCount - 1));
    }

    if (plan.kind != "none")
        plan.simArgs.push_back(option);
    if (!arg.empty())
        plan.simArgs.push_back(arg);
    plan.label = plan.transport + " " + (arg.empty() ? plan.kind : plan.kind + " " + arg);
    return plan;
}

} // namespace klx::soak
