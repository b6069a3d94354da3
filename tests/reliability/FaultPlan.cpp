#include "FaultPlan.h"

#include "bootloader/HexRecord.h"
#include "firmware/Catalogue.h"

#include <array>

namespace klx::soak {

namespace {

// The simulator's requests whose replies a fault can spoil, and whether they belong to the
// format (which then has to run for the fault to be met).
struct TRequest {
    const char* name;
    bool format;
};
constexpr std::array<TRequest, 9> kRequests = {{{"identity", false},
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
    std::vector<std::string> records;
    const int32_t last = GetFirmwareLastLine(slot);
    THexCodec codec;
    for (int32_t i = 0; i < last; ++i) {
        TBl3FileHeader header;
        int32_t lastLine = 0;
        std::string line;
        FirmwareAccess(slot, FW_LINE, i, header, lastLine, line);
        codec.HexLine = line;
        if (codec.DecodeHexLine() && codec.HexRecord[0] == 64 && codec.HexRecord[3] == 0)
            records.push_back(line);
    }
    return records;
}

TFaultPlan DrawFaultPlan(std::mt19937_64& rng, int32_t preset, int32_t recordCount) {
    TFaultPlan plan;
    plan.Preset = preset;
    plan.SimArgs = {"--preset", std::to_string(preset)};
    // A format now and then, also when the fault does not need one.
    plan.Format = Uniform(rng, 0, 7) == 0;

    const auto& kinds = FaultKinds();
    plan.Kind = kinds[static_cast<size_t>(Uniform(rng, 0, static_cast<int32_t>(kinds.size()) - 1))];
    const std::string option = "--" + plan.Kind;
    std::string arg;

    if (plan.Kind == "no-reply" || plan.Kind == "bad-crc" || plan.Kind == "short-reply" ||
        plan.Kind == "late-reply") {
        const TRequest& req = kRequests[static_cast<size_t>(Uniform(rng, 0, kRequests.size() - 1))];
        const int32_t k = Uniform(rng, 1, kMaxSpoiledTries);
        arg = std::string(req.name) + ":" + std::to_string(k);
        plan.SpoiledTries = k;
        plan.Format = plan.Format || req.format;
    } else if (plan.Kind == "wrong-echo" || plan.Kind == "wrong-echo-always") {
        arg = std::to_string(Uniform(rng, 0, recordCount - 1));
        plan.SpoiledTries = 1;
    } else if (plan.Kind == "boot-delay-ms") {
        const int32_t ms = Uniform(rng, 0, kMaxBootDelayMs);
        arg = std::to_string(ms);
        plan.ExtraWaitMs = ms;
    } else if (plan.Kind == "class-after-restart") {
        // Another model's class, or nonsense: never the image's 26118.
        const std::array<uint16_t, 4> classes = {26113, 26117, 26119, 0x1234};
        plan.ClassAfterRestart = classes[static_cast<size_t>(Uniform(rng, 0, 3))];
        arg = std::to_string(plan.ClassAfterRestart);
    } else if (plan.Kind == "block-never-done") {
        arg = std::to_string(Uniform(rng, 0, kBlocks - 1));
        plan.Format = true;
        plan.FormatCannotComplete = true;
        plan.ExtraWaitMs = kMaxPolls * kPollPauseMs;
    } else if (plan.Kind == "block-done-at-poll") {
        // Up to 20 polls still succeed; 21 or more is a block the format gives up on.
        const int32_t poll = Uniform(rng, 1, kMaxPolls + 3);
        arg = std::to_string(Uniform(rng, 0, kBlocks - 1)) + ":" + std::to_string(poll);
        plan.Format = true;
        plan.FormatCannotComplete = poll > kMaxPolls;
        plan.ExtraWaitMs = std::min(poll, kMaxPolls) * kPollPauseMs;
    } else if (plan.Kind == "hangup-after-records") {
        arg = std::to_string(Uniform(rng, 0, recordCount - 1));
    }

    if (plan.Kind != "none")
        plan.SimArgs.push_back(option);
    if (!arg.empty())
        plan.SimArgs.push_back(arg);
    plan.Label = arg.empty() ? plan.Kind : plan.Kind + " " + arg;
    return plan;
}

} // namespace klx::soak
