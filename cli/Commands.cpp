#include "cli/Commands.h"

#include "bootloader/KLX56CommThread.h"
#include "bootloader/Options.h"
#include "cli/Confirmation.h"
#include "cli/ExitStatus.h"
#include "cli/FirmwareTable.h"
#include "cli/ReasonPortIo.h"
#include "cli/TerminalConsole.h"
#include "cli/UpdateSession.h"
#include "cli/WireTrace.h"
#include "firmware/Catalogue.h"
#include "link/Failure.h"
#include "ui/common/InternalMode.h"
#include "ui/common/PortList.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace klx::cli {

namespace {

// Ctrl+C (and a termination request) is the Cancel button. The handler only sets two flags;
// it is installed once per process and the second Ctrl+C ends the program the usual way.
std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    Interrupted = true;
    CancelRequested = true;
}

void InstallCancelHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Error(const std::string& text) {
    std::fprintf(stderr, "klx56-cli: %s\n", text.c_str());
}

bool RefuseWithoutInternalMode(const char* what) {
    if (IsInternalMode())
        return false;
    Error(std::string(what) +
          " is a technician function; it needs the internal mode switched on for this user");
    return true;
}

const char* TechnicianOption(const UpdateRequest& r) {
    if (!r.file.empty())
        return "--file";
    if (r.readInfo)
        return "reading the logger's identity only";
    if (r.noCheckClass)
        return "--no-check-class";
    if (r.noCheckFirmware)
        return "--no-check-firmware";
    if (r.noCheckPlatform)
        return "--no-check-platform";
    return nullptr;
}

// The port of the run: the one given, or the only port of the adapter's driver.
std::optional<std::string> ChoosePort(const std::string& given) {
    if (!given.empty())
        return given;
    const std::vector<std::string> ports = ListVcpPorts();
    if (ports.size() == 1)
        return ports.front();
    if (ports.empty())
        Error("no --port given and no port of the logger's USB adapter found");
    else {
        std::string list;
        for (const auto& p : ports)
            list += " " + p;
        Error("no --port given and several ports found:" + list + "; choose one with --port");
    }
    return std::nullopt;
}

void ApplySettings(const UpdateRequest& r, bool internal) {
    ResetOptions();
    OptFormat = r.format;
    OptCheckClass = !r.noCheckClass;
    OptCheckFirmware = !r.noCheckFirmware;
    OptCheckPlatform = !r.noCheckPlatform;
    ReadInfoOnly = r.readInfo;
    UserLevel = internal ? (r.file.empty() ? 1 : 2) : 0;
}

} // namespace

int RunUpdateCommand(const UpdateRequest& request) {
    if (const char* what = TechnicianOption(request))
        if (RefuseWithoutInternalMode(what))
            return EXIT_USAGE;
    const std::optional<std::string> port = ChoosePort(request.port);
    if (!port)
        return EXIT_USAGE;
    ApplySettings(request, IsInternalMode());

    // The File button asks nothing; the Update button asks what applies.
    if (request.file.empty() && !request.yes) {
        if (auto question = UpdateQuestion(OptFormat, UserLevel)) {
            if (!::isatty(STDIN_FILENO)) {
                Error("this update must be confirmed: run it on a terminal, or give --yes");
                return EXIT_USAGE;
            }
            if (!AskYesNo(*question, stdin, stderr)) {
                Error("not confirmed; nothing was done");
                return EXIT_NOT_CONFIRMED;
            }
        }
    }

    std::unique_ptr<WireTrace> trace;
    if (!request.trace.empty()) {
        trace = std::make_unique<WireTrace>(request.trace);
        if (!trace->Ok()) {
            Error("cannot write the trace file \"" + request.trace + "\"");
            return EXIT_USAGE;
        }
    }

    // Run preparation as the window does it: no choice yet, or the file in slot 0.
    SelectedFirmware = -1;
    if (!request.file.empty()) {
        std::string why;
        if (!LoadFirmwareFile(request.file, &why)) {
            Error("cannot use the firmware file \"" + request.file +
                  "\": " + (why.empty() ? std::string("its header cannot be read") : why) +
                  "; nothing was sent");
            return EXIT_FATAL;
        }
    }

    ReasonPortIo io(SystemPortIo());
    LinkEnvironment env;
    env.io = &io;
    env.clock = &SystemClock();
    env.tap = trace.get();
    CommThreadClass = TKLX56CommThread::Factory(env);

    TerminalConsole console(stdout, stderr, ::isatty(STDERR_FILENO) == 1);
    SessionSettings settings;
    settings.port = *port;
    settings.maxRestarts = request.maxRestarts;
    InstallCancelHandler();
    const int status =
        RunUpdateSession(CommThreadClass, settings, console, SystemClock(), Interrupted);
    if (status == FAIL_PORT_OPEN || status == FAIL_PORT_IO)
        if (auto reason = io.Reason(*port))
            console.Note(*reason);
    return status;
}

int RunFirmwareCommand(const std::string& file) {
    if (!file.empty()) {
        if (RefuseWithoutInternalMode("--file"))
            return EXIT_USAGE;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            Error("no such firmware file \"" + file + "\"");
            return EXIT_FATAL;
        }
        try {
            LoadFirmwareHeader(file);
        } catch (const std::exception& e) {
            Error("cannot read the header of \"" + file + "\": " + e.what());
            return EXIT_FATAL;
        }
    }
    std::fputs(FirmwareOverviewTable().c_str(), stdout);
    return EXIT_OK;
}

int RunPortsCommand() {
    for (const std::string& port : ListVcpPorts())
        std::printf("%s\n", port.c_str());
    return EXIT_OK;
}

} // namespace klx::cli
