#include "cli/Commands.h"

#include "app/InternalMode.h"
#include "app/Options.h"
#include "app/PortList.h"
#include "bootloader/UpdateRun.h"
#include "cli/Confirmation.h"
#include "cli/ExitStatus.h"
#include "cli/FirmwareTable.h"
#include "app/ReasonPortIo.h"
#include "cli/SystemConsole.h"
#include "cli/TerminalConsole.h"
#include "cli/UpdateSession.h"
#include "cli/WireTrace.h"
#include "firmware/Catalogue.h"
#include "link/Failure.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace klx::cli {

namespace {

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

UpdateSettings SettingsOf(const UpdateRequest& r) {
    UpdateSettings settings;
    settings.format = r.format;
    settings.checkClass = !r.noCheckClass;
    settings.checkFirmware = !r.noCheckFirmware;
    settings.checkPlatform = !r.noCheckPlatform;
    settings.readInfoOnly = r.readInfo;
    settings.useLoadedFile = !r.file.empty();
    return settings;
}

int32_t UserLevelOf(const UpdateRequest& r, bool internal) {
    if (!internal)
        return USER_NORMAL;
    return r.file.empty() ? USER_INTERNAL : USER_INTERNAL_FILES;
}

} // namespace

int RunUpdateCommand(const UpdateRequest& request) {
    if (const char* what = TechnicianOption(request))
        if (RefuseWithoutInternalMode(what))
            return kExitUsage;
    const std::optional<std::string> port = ChoosePort(request.port);
    if (!port)
        return kExitUsage;
    const UpdateSettings settings = SettingsOf(request);
    const int32_t userLevel = UserLevelOf(request, IsInternalMode());

    // Run preparation as the window does it: the built-in images, or the file in slot 0,
    // checked whole before anything is asked or the port is opened.
    auto catalogue = std::make_shared<Catalogue>();
    if (!request.file.empty()) {
        std::string why;
        if (!LoadFirmwareFile(request.file, catalogue->LoadedFile(), &why)) {
            Error("cannot use the firmware file \"" + request.file + "\": " +
                  (why.empty() ? std::string("it cannot be read") : why) + "; nothing was sent");
            return kExitFatal;
        }
    }

    // The Update button asks what applies; an update from a file (a technician's) asks only
    // before the format, which clears every measurement.
    if (!request.yes) {
        if (auto question = UpdateQuestion(settings.format, userLevel)) {
            if (!IsTerminal(stdin)) {
                Error("this update must be confirmed: run it on a terminal, or give --yes");
                return kExitUsage;
            }
            if (!AskYesNo(*question, stdin, stderr)) {
                Error("not confirmed; nothing was done");
                return kExitNotConfirmed;
            }
        }
    }

    std::unique_ptr<WireTrace> trace;
    if (!request.trace.empty()) {
        trace = std::make_unique<WireTrace>(request.trace);
        if (!trace->Ok()) {
            Error("cannot write the trace file \"" + request.trace + "\"");
            return kExitUsage;
        }
    }

    const std::unique_ptr<PortIo> systemPort = MakeSystemPortIo();
    ReasonPortIo io(*systemPort);
    SessionSettings session;
    session.port = *port;
    session.update = settings;
    session.catalogue = std::move(catalogue);
    session.env = LinkEnvironment{&io, &SystemClock(), trace.get()};
    session.maxRestarts = request.maxRestarts;

    TerminalConsole console(stdout, stderr, IsTerminal(stderr), request.verbose);
    const std::atomic<bool>& interrupted = InstallInterruptHandler();
    const int status = RunUpdateSession(session, console, SystemClock(), interrupted);
    if (status == FAIL_PORT_OPEN || status == FAIL_PORT_IO)
        if (auto reason = io.Reason(*port))
            console.Note(*reason);
    if (trace)
        if (auto why = trace->Finish())
            console.Note("the trace file \"" + request.trace + "\" is incomplete: " + *why);
    return status;
}

int RunFirmwareCommand(const std::string& file) {
    Catalogue catalogue;
    if (!file.empty()) {
        if (RefuseWithoutInternalMode("--file"))
            return kExitUsage;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            Error("no such firmware file \"" + file + "\"");
            return kExitFatal;
        }
        try {
            LoadFirmwareHeader(file, catalogue.LoadedFile().header);
        } catch (const std::exception& e) {
            Error("cannot read the header of \"" + file + "\": " + e.what());
            return kExitFatal;
        }
    }
    std::fputs(FirmwareOverviewTable(catalogue, !file.empty()).c_str(), stdout);
    return kExitOk;
}

int RunPortsCommand() {
    const std::vector<std::string> ports = ListVcpPorts();
    if (ports.empty())
        Error("no port of the logger's USB adapter found");
    for (const std::string& port : ports)
        std::printf("%s\n", port.c_str());
    return kExitOk;
}

} // namespace klx::cli
