/*
 * Carries out one update as a chain of steps that share one BoardIdentity: the logger is brought
 * into its bootloader, the board is read, an image is chosen and checked, programmed, the logger
 * restarted and its class confirmed, and the memory formatted when asked. Any step can end the run
 * by raising RunFailure, so each later step relies on the earlier ones having succeeded. The codec
 * hex_ is shared scratch: BootloaderRequest encodes requests into it and decodes replies back, and
 * ProgramImage decodes each image line into it. SetState and Choose copy each change into the
 * optional findings and chosen-slot atomic as it happens.
 */
#include "bootloader/UpdateProcedure.h"

#include "bootloader/Identity.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"
#include "firmware/MemoryMap.h"
#include "link/Failure.h"
#include "link/Notifications.h"
#include "protocol/BootloaderGenerations.h"
#include "protocol/Commands.h"

#include <utility>

namespace klx {

namespace {

// CheckChosenImage requires this as the line at index LastLine; ProgramImage stops before that
// index, so the end record itself is never sent.
constexpr const char* kEndOfFileLine = ":00000001FF";

constexpr int32_t kPauseAfterBootloaderEntryMs = 1;
constexpr int32_t kPauseAfterProgrammingMs = 500;
constexpr int32_t kPauseForRestartMs = 2000;

} // namespace

UpdateProcedure::UpdateProcedure(Link& link, Progress& progress, NotificationSink* sink,
                                 const UpdateSettings& settings, const Catalogue& catalogue,
                                 std::atomic<int32_t>* chosenSlot, RunFindings* findings)
    : link_(link), progress_(progress), sink_(sink), settings_(settings), catalogue_(catalogue),
      chosenSlot_(chosenSlot), findings_(findings) {}

// IdentifyBoard needs the generation that ReachBootloader found, ProgramImage needs the slot and
// the last index from the two steps before it, and the format runs only once the class after the
// restart has been confirmed.
void UpdateProcedure::Run() {
    BoardIdentity id;
    ReachBootloader(id);
    IdentifyBoard(id);
    const FirmwareHeader header = ChooseFirmware(id);
    const int32_t last = CheckChosenImage();
    ProgramImage(id, last);
    RestartAndConfirm(id, header);
    if (settings_.format)
        FormatMeasurementMemory();
}

void UpdateProcedure::Post(NotifyCode code, int32_t value) {
    if (sink_)
        sink_->Post(code, value);
}

// The local copy and the optional shared atomic are kept equal; ChooseFirmware resets both to
// kNoSlot before it searches.
void UpdateProcedure::Choose(int32_t slot) {
    chosen_ = slot;
    if (chosenSlot_)
        chosenSlot_->store(slot);
}

// Every state change also marks the findings as heard in this run, so findings keep an earlier
// run's state only when a run never reaches here.
void UpdateProcedure::SetState(LoggerState state) {
    state_ = state;
    if (findings_) {
        findings_->logger = state;
        findings_->heardInLastRun = true;
    }
}

void UpdateProcedure::Heard(uint16_t classWord) {
    SetState(IsBootloaderClass(classWord) ? LoggerState::Bootloader : LoggerState::Application);
}

uint16_t UpdateProcedure::QueryIdentity(uint16_t* version) {
    const LoggerIdentity identity = klx::QueryIdentity(link_);
    if (version)
        *version = identity.versionWord;
    return identity.classWord;
}

// With replyCount 0 nothing is decoded and true means the request went out; RestartAndConfirm
// sends the end request this way.
bool UpdateProcedure::BootloaderRequest(uint16_t address, uint8_t data, uint8_t replyCount,
                                        bool strict) {
    hex_.SetRequest(address, kRecordTypeRequest, data);
    hex_.Encode();
    std::optional<std::string> reply = link_.ExchangeLine(hex_.line, replyCount, strict);
    if (!reply)
        return false;
    if (replyCount == 0)
        return true;
    // The reply replaces the sent line, so after a true return hex_.record holds the reply's
    // record, not the request.
    hex_.line = std::move(*reply);
    return hex_.Decode();
}

void UpdateProcedure::ReachBootloader(BoardIdentity& id) {
    // At most two passes: the first may send the logger into its bootloader, and the second must
    // then answer with a bootloader class or the run ends with NoUpdate.
    for (int pass = 1;; ++pass) {
        id.classWord = QueryIdentity(&id.versionWord);
        Heard(id.classWord);
        Post(NotifyCode::Class, id.classWord);
        Post(NotifyCode::Version, id.versionWord);
        if (const BootloaderGeneration* generation = FindBootloaderGeneration(id.classWord)) {
            id.generation = generation;
            return;
        }
        // A logger of another model is only sent into its bootloader when a technician has
        // switched the firmware check off.
        if (pass == 1 && (!settings_.checkFirmware || id.classWord == kClassKlx56)) {
            link_.Send(kCmdMode, kSubEnterBootloader, kGuardByteA, kGuardByteB);
            // The bootloader's start-up time is covered by the tries of the next identity query.
            link_.Pause(kPauseAfterBootloaderEntryMs);
            continue;
        }
        throw RunFailure(FailureCode::NoUpdate);
    }
}

void UpdateProcedure::IdentifyBoard(BoardIdentity& id) {
    const BootloaderGeneration& generation = *id.generation;
    id.updateClass = kCodeUnknown;
    id.info = 0;
    // A generation without board queries takes platform, print, info and update class from its
    // table row; the others are asked with two requests.
    if (generation.queries == BoardQueries::None) {
        id.platform = generation.fixedBoard.platform;
        id.print = generation.fixedBoard.print;
        id.info = generation.fixedBoard.info;
        id.updateClass = generation.fixedBoard.updateClass;
    } else {
        // Non-strict, so a missing or undecodable answer comes back as false and is raised here as
        // BootloaderAnswer.
        if (!BootloaderRequest(0x0000, kReqPlatform, 6, false))
            throw RunFailure(FailureCode::BootloaderAnswer);
        // The payload begins at record byte 4 and holds platform, print and info, two bytes each.
        const uint8_t* d = hex_.record + 4;
        id.platform = CheckPlatform(MakeWord(d[0], d[1]));
        id.print = CheckPrint(MakeWord(d[2], d[3]));
        id.info = MakeWord(d[4], d[5]);
        // An unknown platform has no memory map to read from, so the update class stays
        // kCodeUnknown.
        if (id.platform != kCodeUnknown) {
            MemoryMap map;
            GetMemoryMap(id.platform, map);
            // The request address is the first region's start in the generation's address unit,
            // and only its low 16 bits are sent; with a start of 0x8000 and a unit of 2 it is
            // 0x4000.
            const int32_t address = map.regions[0].first / generation.addressUnit;
            if (!BootloaderRequest(static_cast<uint16_t>(address & 0xFFFF), kReqClassRead, 64,
                                   false))
                throw RunFailure(FailureCode::BootloaderAnswer);
            // The class word is stored low byte first.
            id.updateClass = CheckClass(MakeWord(hex_.record[5], hex_.record[4]));
        }
    }
    Post(NotifyCode::Platform, id.platform);
    Post(NotifyCode::Print, id.print);
    Post(NotifyCode::Info, id.info);
    Post(NotifyCode::UpdateClass, id.updateClass);
}

FirmwareHeader UpdateProcedure::ChooseFirmware(const BoardIdentity& id) {
    // A loaded file is the only candidate; otherwise every built-in image.
    const bool fileOnly = settings_.useLoadedFile;
    // Slot 0 is the loaded file; the built-in images are slots 1 to BuiltInCount.
    const int32_t firstSlot = fileOnly ? 0 : 1;
    const int32_t lastSlot = fileOnly ? 0 : Catalogue::BuiltInCount();
    Choose(kNoSlot);
    FirmwareHeader header;
    for (int32_t slot = firstSlot; slot <= lastSlot; ++slot) {
        Post(NotifyCode::Candidate, slot);
        header = catalogue_.Header(slot);
        // An image for the other generation addresses its records in the other unit and would
        // land at the wrong addresses: no check a technician switches off lets it through.
        const bool fitsGeneration = header.bootloader == id.generation->imageBootloader;
        // Only a refused loaded file is recorded; built-in images of the other generation are
        // passed over silently.
        if (fileOnly && !fitsGeneration && findings_) {
            findings_->refusedImageBootloader = header.bootloader;
            findings_->refusedForClass = id.classWord;
        }
        // Print, bootloader version and generation are compared in every case; class and platform
        // only while their checks are on.
        const bool matches = (!settings_.checkClass || id.updateClass == header.loggerClass) &&
                             (!settings_.checkPlatform || id.platform == header.platform) &&
                             id.print == header.print &&
                             id.versionWord == header.bootloaderVersion && fitsGeneration;
        if (matches) {
            Choose(slot);
            break;
        }
    }
    if (chosen_ == kNoSlot)
        throw RunFailure(FailureCode::NoMatch);
    // Reading the identity only ends as a failure after the choice, with the chosen slot already
    // stored for the caller.
    if (settings_.readInfoOnly)
        throw RunFailure(FailureCode::ReadInfoOnly);
    return header;
}

int32_t UpdateProcedure::CheckChosenImage() {
    // An image needs at least one line before its end-of-file line, or there is nothing to
    // program.
    const int32_t last = catalogue_.LastLine(chosen_);
    if (last < 1 || catalogue_.Line(chosen_, last) != kEndOfFileLine)
        throw RunFailure(FailureCode::LastLine);
    Post(NotifyCode::ProgrammingStart, 0);
    return last;
}

void UpdateProcedure::ProgramImage(const BoardIdentity& id, int32_t last) {
    BootloaderRequest(0x0000, id.generation->startRequest, 1, true);

    // With the format the programming takes the first half of the bar.
    const int32_t total = settings_.format ? 2 * last : last;
    std::string sent;
    for (int32_t i = 0; i < last; ++i) {
        hex_.line = catalogue_.Line(chosen_, i);
        // The line as loaded is kept apart from hex_, so the echo is compared with the catalogue's
        // text itself.
        sent = hex_.line;
        if (!hex_.Decode()) {
            Post(NotifyCode::LineConversion, i);
            throw RunFailure(FailureCode::Conversion);
        }
        // The bootloader takes only full data records; address and other records are not its.
        if (hex_.record[0] == kDataRecordCount && hex_.record[3] == kRecordTypeData) {
            const std::optional<std::string> echo =
                link_.ExchangeLine(hex_.line, kDataRecordCount, true);
            if (*echo != sent) {
                Post(NotifyCode::EchoMismatch, i);
                throw RunFailure(FailureCode::Programming);
            }
        }
        // Progress moves on every line, including those not sent.
        progress_.Set(i, total);
    }
    link_.Pause(kPauseAfterProgrammingMs);
}

void UpdateProcedure::RestartAndConfirm(const BoardIdentity& id, const FirmwareHeader& header) {
    // The state becomes Restarted right after the end request, so InBootloader is false even if
    // the confirmation below fails.
    BootloaderRequest(0x0000, id.generation->endRequest, 0, true);
    SetState(LoggerState::Restarted);
    link_.Pause(kPauseForRestartMs);
    uint16_t version = 0;
    const uint16_t classWord = QueryIdentity(&version);
    Heard(classWord);
    // Only the firmware that was programmed confirms a version; another class says nothing of it.
    if (findings_ && classWord == header.loggerClass)
        findings_->confirmedVersion = version;
    Post(NotifyCode::Class, classWord);
    // The state Heard just set stays as it is when this raises, so the caller still learns what
    // answered.
    if (classWord != header.loggerClass)
        throw RunFailure(FailureCode::ClassAfterRestart);
}

} // namespace klx
