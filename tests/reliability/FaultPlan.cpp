#include "FaultPlan.h"

#include "firmware/Catalogue.h"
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

int32_t Uniform(std::mt19937_64& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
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
    plan.preset = preset;
    plan.simArgs = {"--preset", std::to_string(preset)};
    // A format now and then, also when the fault does not need one.
    plan.format = Uniform(rng, 0, 7) == 0;

    const auto& kinds = FaultKinds();
    plan.kind = kinds[static_cast<size_t>(Uniform(rng, 0, static_cast<int32_t>(kinds.size()) - 1))];
    const std::string option = "--" + plan.kind;
    std::string arg;

    if (plan.kind == "no-reply" || plan.kind == "bad-crc" || plan.kind == "short-reply" ||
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
    plan.label = arg.empty() ? plan.kind : plan.kind + " " + arg;
    return plan;
}

} // namespace klx::soak
