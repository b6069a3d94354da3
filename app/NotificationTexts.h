#pragma once
// What a front end shows for each notification of a run: report line, status text, message box,
// progress, title, beep, return to idle and the automatic restarts. The desktop window and the
// command-line tool both act on this, so they cannot drift apart.

#include "link/Notifications.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klx {

class Catalogue;

inline constexpr const char* kAppTitle = "KLX56 Firmware Update v2017-07-05";
inline constexpr int32_t kCommRestartWaitMs = 1500;

// The last word of a run that did not succeed, on where that left the logger, once.
// It waits in its bootloader, and another run finishes the update.
inline constexpr const char* kWaitingInBootloaderText =
    "The logger is waiting in its bootloader; run the update again to finish.";
// An earlier run of the update left it in its bootloader; the last run did not hear it.
inline constexpr const char* kLastHeardInBootloaderText =
    "The logger was last heard waiting in its bootloader; once it answers again, run the update "
    "again to finish.";
// No image fits it (47): the same images cannot help on another run.
inline constexpr const char* kNoImageFitsInBootloaderText =
    "The logger is waiting in its bootloader, and running the update again cannot help: no image "
    "here fits it. Load an image made for this logger, or contact the service department with the "
    "logger's details.";
// The image was programmed, but the logger came back as its bootloader (45).
inline constexpr const char* kImageDidNotStartText =
    "The logger is waiting in its bootloader: the image programmed did not start on it, and "
    "running the update again with it cannot help. Load an image made for this logger, or contact "
    "the service department.";
// Programming ended and the restart was requested, but the run ended before the restart was
// confirmed.
inline constexpr const char* kRestartedUnconfirmedText =
    "The new firmware is programmed and the logger was restarted into it; its restart was not "
    "confirmed.";
// The format had begun (a Cancel during it, failure 60).
inline constexpr const char* kFormatIncompleteText =
    "The firmware update itself completed; the measurement memory is partly erased. Run the "
    "update with format again to clear it.";
// Said once when the logger has not answered through several repeats.
inline constexpr const char* kNoAnswerHint =
    "The logger does not answer: is it connected and switched on, is this the port of its "
    "adapter, or is another program using the port?";
// The same for the port of a run: a network port's hint names it and speaks of the device
// server rather than an adapter.
std::string NoAnswerHint(const std::string& port);
// The last word of a run whose programming errors used up the repeats allowed.
inline constexpr const char* kRepeatedProgrammingErrorText = "Aborted because programming error!";
// After this many repeats without an answer the hint is given.
inline constexpr int32_t kNoAnswerHintAfterRepeats = 3;

enum class RestartKind {
    None,
    Communication, // after notification 13: keep busy, wait 1500 ms, start again with value
    Programming,   // after failure 44: start again at once with 0 (the window went idle first)
};

// Carry out in this order: progress, setIdle, beep, the two texts (status first when
// statusBeforeReport, else report first), title, message box, restart.
struct NotificationOutcome {
    bool known = false;              // false: a code that is not handled; change nothing
    std::optional<int32_t> progress; // progress bar position
    bool setIdle = false;
    bool beep = false;
    std::optional<std::string> report; // a report line (without its time stamp)
    std::optional<std::string> status; // status bar text and hint
    bool statusBeforeReport = false;
    std::optional<std::string> title;   // application title (task-bar entry)
    std::optional<std::string> message; // modal message box
    // The repeat the notification announces; the run controller decides the repeats from the
    // codes themselves.
    RestartKind restart = RestartKind::None;
};

// portText is the port the user has chosen (failure 10 names it). Codes 0 and 26 name the image
// in chosenSlot, code 27 the image in the slot of its value, both from catalogue.
NotificationOutcome DescribeNotification(NotifyCode code, int32_t value,
                                         const std::string& portText, const Catalogue& catalogue,
                                         int32_t chosenSlot);

// A device server's answer to a line setting (the value of a port remark SettingUnconfirmed):
// "the device server did not confirm the parity (SET-PARITY)".
std::string PortSettingRemarkText(int32_t value);

// Why a loaded file was refused (47): it is made for the other bootloader generation.
// "The file is for bootloader 2 (BL, BL2), but this logger's bootloader is BL3."
std::string RefusedGenerationText(uint16_t imageBootloader, uint16_t loggerBootloaderClass);
// The version the logger reported after its restart: "KLX56 now reports V2.00".
std::string ConfirmedVersionText(uint16_t loggerClass, uint16_t versionWord);
// The same when it is not the image's version (a warning; the class decided the success).
std::string VersionMismatchText(uint16_t loggerClass, uint16_t versionWord,
                                uint16_t imageVersionWord);

// "hh-nn-ss -> text"
std::string FormatReportLine(int hour, int minute, int second, const std::string& text);
// The same with the current local time.
std::string FormatReportLineNow(const std::string& text);

} // namespace klx
