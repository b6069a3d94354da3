#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/RunningAnnouncement.h"

#include <cstddef>
#include <iterator>

namespace klx {

namespace {

// The installer (packaging/windows/klx56-update.nsi) looks for exactly these names. The session's
// name finds the programs of the user who installs; the machine's finds those of the other users
// on the same computer (a terminal server). Making a Global name needs a right that an ordinary
// user in a later session does not have: then the session's name alone announces the program.
constexpr const wchar_t* kNames[] = {L"Local\\KLX56-Update", L"Global\\KLX56-Update"};

} // namespace

RunningAnnouncement::RunningAnnouncement() {
    static_assert(std::size(kNames) == std::tuple_size_v<decltype(handles_)>);
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        // Nobody waits on the mutex: its name is the announcement. A second program of the
        // updater opens the same one (ERROR_ALREADY_EXISTS), which is as good.
        handles_[i] = ::CreateMutexW(nullptr, FALSE, kNames[i]);
    }
}

RunningAnnouncement::~RunningAnnouncement() {
    for (void* handle : handles_) {
        if (handle != nullptr)
            ::CloseHandle(handle);
    }
}

} // namespace klx
