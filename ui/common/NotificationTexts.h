#pragma once
// What a front end shows for each worker notification: report line, status text, message box,
// progress, title, beep, return to idle and the automatic restarts. The desktop window and the
// command-line tool both act on this, so they cannot drift apart.

#include <cstdint>
#include <optional>
#include <string>

namespace klx {

inline constexpr const char* APP_TITLE = "KLX56 Firmware Update v2017-07-05";
inline constexpr int32_t COMM_RESTART_WAIT_MS = 1500;

enum class RestartKind {
    None,
    Communication, // after notification 13: keep busy, wait 1500 ms, StartRun(value)
    Programming,   // after failure 44: StartRun(0) at once (the window went idle first)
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
    RestartKind restart = RestartKind::None;
};

// portText is the port combo box's current text (failure 10 names it). Reads SelectedFirmware
// and the catalogue for codes 0 and 26, the catalogue for 27.
NotificationOutcome DescribeNotification(int32_t code, int32_t value, const std::string& portText);

// "hh-nn-ss -> text"
std::string FormatReportLine(int hour, int minute, int second, const std::string& text);
// The same with the current local time.
std::string FormatReportLineNow(const std::string& text);

} // namespace klx
