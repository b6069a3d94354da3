// klx56-update: the desktop window of the KLX56 firmware update, the Win32 window.

#include "app/RunningAnnouncement.h"
#include "app/ShownText.h"
#include "app/StartupArguments.h"
#include "klx/Version.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/StartupOutput.h"
#include "ui/win32/StationWindow.h"
#include "ui/win32/WindowBasics.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// The command line as the user typed it, in UTF-8 like the rest of the program.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            args.push_back(klx::win32::Utf8(words[i]));
        LocalFree(words);
    }
    if (args.empty())
        args.push_back("klx56-update");
    return args;
}

// The station view (--station): a bench of loggers instead of the one port of the main window.
int RunStation(HINSTANCE instance, const klx::StartupArguments& startup, int showCommand) {
    klx::win32::StationWindow::RegisterType(instance);
    klx::win32::StationWindowSetup setup;
    setup.args = startup.args;
    setup.station = startup.station;
    // For the window benchmark (scripts/windows/bench-station.sh): where the times from a
    // notification to its tile on the screen go.
    if (const wchar_t* file = _wgetenv(L"KLX_STATION_DRAW_TIMES"); file != nullptr)
        setup.drawTimesFile = klx::win32::Utf8(file);
    klx::win32::StationWindow window(std::move(setup));
    std::string why;
    if (!window.Open(showCommand, why)) {
        klx::win32::WriteStartupText(
            klx::win32::StartupStream::Error,
            "klx56-update: " +
                (why.empty() ? std::string("the window cannot be made") : klx::TerminalText(why)) +
                ".\n");
        return why.empty() ? 1 : window.RefusalStatus();
    }
    return window.Run();
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    const klx::RunningAnnouncement announcement; // installers leave our files alone while it lives
    const std::vector<std::string> typed = CommandLineArguments();
    // Answered before any window is made, as the Qt window answers them without a display.
    if (typed.size() == 2 && typed[1] == "--version") {
        klx::win32::WriteStartupText(klx::win32::StartupStream::Output,
                                     std::string("klx56-update ") + klx::kVersion + "\n");
        return 0;
    }
    std::string why;
    const auto startup = klx::ParseStartupArguments(typed, why);
    if (!startup || startup->help) {
        // A refusal names its reason (it may quote the user's own argument) before the usage,
        // as the Qt window does.
        const std::string reason = startup || why.empty()
                                       ? std::string()
                                       : "klx56-update: " + klx::TerminalText(why) + "\n";
        klx::win32::WriteStartupText(startup ? klx::win32::StartupStream::Output
                                             : klx::win32::StartupStream::Error,
                                     reason + klx::kStartupUsage);
        return startup ? 0 : 2;
    }
    if (const auto slip = klx::FindArgumentSlip(typed)) {
        klx::win32::WriteStartupText(klx::win32::StartupStream::Error,
                                     "klx56-update: \"" + slip->argument +
                                         "\" is not an argument; did you mean \"" + slip->meant +
                                         "\"?\nRun \"klx56-update --help\" for the options.\n");
        return 2;
    }

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
    if (startup->station.open)
        return RunStation(instance, *startup, showCommand);
    klx::win32::MainWindow::RegisterType(instance);

    // The window owns its runs: closing it cancels a run still going and waits for it, and its
    // destruction joins whatever is left.
    klx::win32::MainWindow window(klx::win32::MainWindowSetup{startup->args, startup->port});
    if (!window.Open(showCommand)) {
        klx::win32::WriteStartupText(klx::win32::StartupStream::Error,
                                     "klx56-update: the window cannot be made.\n");
        return 1;
    }
    return window.Run();
}
