#pragma once
// While a program of the updater runs it says so to the system, so that an installer or an
// uninstaller can refuse to replace files that are in use instead of leaving the old program in
// place behind a reported success. On Windows that is a pair of named mutexes (the session's and,
// where the user may make one, the machine's), which installers look for by name; other systems
// replace a running program's file without harm, and the announcement does nothing there.

#include <array>

namespace klx {

class RunningAnnouncement {
public:
    // Announces the program until the object ends; a name the system refuses is left out (the
    // program runs all the same: being found by an installer is no reason to stop an update).
    RunningAnnouncement();
    ~RunningAnnouncement();
    RunningAnnouncement(const RunningAnnouncement&) = delete;
    RunningAnnouncement& operator=(const RunningAnnouncement&) = delete;

private:
    // The system's handles, opaque here so that this header stays free of the system's own.
    std::array<void*, 2> handles_{};
};

} // namespace klx
