#pragma once
// What one port's update came to, gathered from the notifications its controller hands back:
// the board it found, the image it chose, its progress and state, and at the end the outcome,
// the repeats and the time taken. The command-line tool builds its summary table and its JSON
// results from it; the window could show the same.

#include "app/RunController.h"
#include "firmware/FirmwareFile.h"
#include "firmware/Signature.h"
#include "link/Notifications.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klx {

// A bench slot: the name the operator gave its socket (klx56-cli station --slot) and where the
// port sits on the machine in the system's words (Linux: its /dev/serial/by-path link; Windows:
// the location path of its USB device). Either may be unknown.
struct SlotName {
    std::optional<std::string> name;
    std::optional<std::string> position;
};

class RunRecord {
public:
    explicit RunRecord(std::string port = {}) : port(std::move(port)) {}

    // One notification, the step the controller made of it, and the controller itself (for the
    // chosen slot, its catalogue and the repeats).
    void Take(const Notification& n, const RunController::Step& step,
              const RunController& controller);
    // The outcome when the run ended without a final notification of its own (it stopped
    // reporting, or it could not be started).
    void Finish(int32_t exitStatus, const std::string& finalText);

    std::string port;
    // The bench slot of the port; only the station names slots.
    std::optional<SlotName> slot;
    std::optional<uint16_t> platform;
    std::optional<uint16_t> print;
    // The class and version words the bootloader answered with.
    std::optional<uint16_t> bootloaderClass;
    std::optional<uint16_t> bootloaderVersion;
    // The header of the image chosen, once one was.
    std::optional<FirmwareHeader> image;
    // The version word the logger reported after the restart of a successful update.
    std::optional<uint16_t> confirmedVersion;
    // Record lines of the chosen image, the end record included; 0 while none is chosen.
    int32_t records = 0;
    // The chosen image's fingerprint (ImageSha256) and, for a loaded file, its signature;
    // empty and nothing for a built-in image or while none is chosen.
    std::string imageSha256;
    std::optional<SignatureInfo> signature;
    int32_t percent = 0;
    // The first record was sent (in this run or a repeat of it): from here on a failure may
    // have left the logger half-programmed.
    bool programmingStarted = false;
    // The last report line (without its time stamp): what the run is doing.
    std::string state;

    bool finished = false;
    int32_t exitStatus = 0;
    std::string text; // the final text
    // Why the port could not be opened or used, in the operating system's words; empty when
    // there is no such reason.
    std::string reason;
    // The port could not be opened because another program holds it: nothing reached a logger.
    bool portHeld = false;
    int32_t repeats = 0;
    double seconds = 0;

private:
    void NoteImage(const RunController& controller);

    std::optional<uint16_t> lastClass_;
};

// "12 [name]", or "-" when unknown.
std::string PlatformText(const RunRecord& r);
std::string PrintText(const RunRecord& r);
// "BL3 V0.0", or "-".
std::string BootloaderText(const RunRecord& r);
// "V1.69 2017-05-04", or "-".
std::string ImageText(const RunRecord& r);

} // namespace klx
