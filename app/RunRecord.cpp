/*
 * Folds each notification, and the step the controller made of it, into one RunRecord, then
 * renders the record's words as the short texts of a summary. Take relies on the notifications
 * coming in order: a class word is held in lastClass_ so that a later version word can be credited
 * to a bootloader. The chosen image is noted when programming starts, or else when the run
 * finishes. A finishing step sets the outcome, and Finish sets it for runs that end without one;
 * the text functions render any unknown field as "-".
 */
#include "app/RunRecord.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"
#include "link/Failure.h"
#include "protocol/BootloaderGenerations.h"
#include "protocol/VersionText.h"

namespace klx {

namespace {

// A known code is its number and the name the given function finds for it, as "12 [name]".
std::string CodeText(const std::optional<uint16_t>& code, std::string (*name)(uint16_t)) {
    if (!code)
        return "-";
    return std::to_string(*code) + " [" + name(*code) + "]";
}

} // namespace

void RunRecord::NoteImage(const RunController& controller) {
    const int32_t slot = controller.ChosenSlot();
    // Nothing is noted while no slot is chosen, or when the catalogue gives the slot a negative
    // last line. Lines count from 0, so a last line of 41 gives 42 records.
    if (slot == kNoSlot)
        return;
    const Catalogue& catalogue = controller.CurrentCatalogue();
    const int32_t lastLine = catalogue.LastLine(slot);
    if (lastLine < 0)
        return;
    image = catalogue.Header(slot);
    records = lastLine + 1;
    imageSha256 = catalogue.Sha256(slot);
    signature = catalogue.Signature(slot);
}

void RunRecord::Take(const Notification& n, const RunController::Step& step,
                     const RunController& controller) {
    if (!step.shown.known)
        return;
    switch (n.code) {
    case NotifyCode::Class:
        // Only the low 16 bits of the value form the word: 0x12345 keeps 0x2345.
        lastClass_ = static_cast<uint16_t>(n.value & 0xFFFF);
        break;
    case NotifyCode::Version:
        // The version that follows a bootloader's class word is the bootloader's.
        if (lastClass_ && IsBootloaderClass(*lastClass_)) {
            bootloaderClass = lastClass_;
            bootloaderVersion = static_cast<uint16_t>(n.value & 0xFFFF);
        }
        break;
    case NotifyCode::Platform:
        platform = static_cast<uint16_t>(n.value & 0xFFFF);
        break;
    case NotifyCode::Print:
        print = static_cast<uint16_t>(n.value & 0xFFFF);
        break;
    case NotifyCode::ProgrammingStart:
        programmingStarted = true;
        // This is noted again at each programming start, so a repeat records the image chosen at
        // that time.
        NoteImage(controller);
        break;
    default:
        break;
    }
    // Percent and state keep their last values through steps that show no progress or report.
    if (step.shown.progress)
        percent = *step.shown.progress;
    if (step.shown.report)
        state = *step.shown.report;
    repeats = controller.Repeats();
    // Everything below runs only for a step whose next is Finished.
    if (step.next != RunController::Next::Finished)
        return;
    // A run that stopped after its choice (read the identity only) chose without programming.
    if (!image)
        NoteImage(controller);
    finished = true;
    exitStatus = step.exitStatus;
    if (step.confirmed)
        confirmedVersion = step.confirmed->version;
    // With repeats used up, a communication failure gives the no-answer hint for this port and any
    // other status gives the repeated-programming text. Otherwise the text is the step's message,
    // else its report, else the last state kept.
    if (step.repeatsExhausted)
        text = step.exitStatus == ToInt(FailureCode::Communication) ? NoAnswerHint(port)
                                                                    : kRepeatedProgrammingErrorText;
    else
        text = step.shown.message.value_or(step.shown.report.value_or(state));
}

// This overwrites whatever outcome Take may already have set.
void RunRecord::Finish(int32_t status, const std::string& finalText) {
    finished = true;
    exitStatus = status;
    text = finalText;
}

std::string PlatformText(const RunRecord& r) {
    return CodeText(r.platform, PlatformName);
}

std::string PrintText(const RunRecord& r) {
    return CodeText(r.print, PrintName);
}

std::string BootloaderText(const RunRecord& r) {
    if (!r.bootloaderClass)
        return "-";
    // Take sets bootloaderVersion only together with bootloaderClass, so a known class means the
    // version is there to read.
    return ClassName(*r.bootloaderClass) + " V" + VersionWordText(*r.bootloaderVersion);
}

std::string ImageText(const RunRecord& r) {
    if (!r.image)
        return "-";
    const std::string version = "V" + ImageVersionText(*r.image);
    // The date follows the version only when the header has one.
    return r.image->date.empty() ? version : version + " " + r.image->date;
}

} // namespace klx
