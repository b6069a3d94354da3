#include "cli/Commands.h"

#include "app/FirmwareTrust.h"
#include "app/InternalMode.h"
#include "app/Options.h"
#include "app/PortList.h"
#include "app/PortWatcher.h"
#include "bootloader/UpdateRun.h"
#include "cli/Confirmation.h"
#include "cli/ExitStatus.h"
#include "cli/FirmwareTable.h"
#include "cli/MultiUpdate.h"
#include "cli/Station.h"
#include "cli/SystemConsole.h"
#include "cli/TerminalConsole.h"
#include "cli/UpdateSession.h"
#include "cli/WireTrace.h"
#include "firmware/Catalogue.h"

#include <algorithm>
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
std::optional<std::string> ChoosePort(const std::vector<std::string>& given) {
    if (!given.empty())
        return given.front();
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

UserLevel UserLevelOf(const UpdateRequest& r, bool internal) {
    if (!internal)
        return UserLevel::Normal;
    return r.file.empty() ? UserLevel::Internal : UserLevel::InternalFiles;
}

// The signature policy of the machine's settings and the request; a status when the request is
// refused.
std::optional<int> ChoosePolicy(bool requireSigned, const std::vector<std::string>& trustedKeys,
                                SignaturePolicy& policy) {
    if (auto refusal = ChooseSignaturePolicy(MachineRequiresSigned(*OpenMachineSettings()),
                                             requireSigned, trustedKeys, policy)) {
        Error(*refusal + "; nothing was sent");
        return kExitUsage;
    }
    return std::nullopt;
}

// What an update on one port or several prepares before anything is sent, once the technician's
// rights and the ports are settled: the images (a file checked whole, its signature verified)
// and the confirmation. A status when it ends there.
std::optional<int> Prepare(const UpdateRequest& request, const char* command,
                           std::shared_ptr<Catalogue>& catalogue) {
    const UpdateSettings settings = SettingsOf(request);
    const UserLevel userLevel = UserLevelOf(request, IsInternalMode());
    SignaturePolicy policy;
    if (auto status = ChoosePolicy(request.requireSigned, request.trustedKeys, policy))
        return status;

    // Run preparation as the window does it: the built-in images, or the file in slot 0,
    // checked whole before anything is asked or the port is opened.
    catalogue = std::make_shared<Catalogue>();
    if (!request.file.empty()) {
        std::string why;
        if (!LoadFirmwareFile(request.file, catalogue->LoadedFile(), &why, policy)) {
            Error("cannot use the firmware file \"" + request.file + "\": " +
                  (why.empty() ? std::string("it cannot be read") : why) + "; nothing was sent");
            return kExitFatal;
        }
    }

    // The Update button asks what applies; an update from a file (a technician's) asks only
    // before the format, which clears every measurement.
    if (!request.yes) {
        if (auto question = UpdateQuestion(settings.format, userLevel)) {
            // Standard output carries JSON only, so there is no place for a question there.
            if (request.json) {
                Error(std::string("this ") + command +
                      " must be confirmed, which --json leaves no room for: give --yes");
                return kExitUsage;
            }
            if (!IsTerminal(stdin)) {
                Error(std::string("this ") + command +
                      " must be confirmed: run it on a terminal, or give --yes");
                return kExitUsage;
            }
            if (!AskYesNo(*question, stdin, stderr)) {
                Error("not confirmed; nothing was done");
                return kExitNotConfirmed;
            }
        }
    }
    return std::nullopt;
}

// The name under which a port is opened, followed through links, for telling two spellings of
// one port apart.
std::string PortIdentity(const std::string& name) {
    const std::string path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

int RunSinglePort(const UpdateRequest& request, const std::string& port,
                  std::shared_ptr<Catalogue> catalogue) {
    std::unique_ptr<WireTrace> trace;
    if (!request.trace.empty()) {
        trace = std::make_unique<WireTrace>(request.trace);
        if (!trace->Ok()) {
            Error("cannot write the trace file \"" + request.trace + "\"");
            return kExitUsage;
        }
    }

    SessionSettings session;
    session.port = port;
    session.update = SettingsOf(request);
    session.catalogue = std::move(catalogue);
    // The system's port, made by the session's lane.
    session.env = LinkEnvironment{nullptr, &SystemClock(), trace.get()};
    session.maxRestarts = request.maxRestarts;

    TerminalConsole console(stdout, stderr, IsTerminal(stderr), request.verbose);
    const std::atomic<bool>& interrupted = InstallInterruptHandler();
    const int status = RunUpdateSession(session, console, SystemClock(), interrupted);
    if (trace)
        if (auto why = trace->Finish())
            console.Note("the trace file \"" + request.trace + "\" is incomplete: " + *why);
    return status;
}

} // namespace

std::optional<std::string> RepeatedPort(const std::vector<std::string>& ports) {
    std::vector<std::string> seen;
    for (const std::string& port : ports) {
        const std::string identity = PortIdentity(port);
        if (std::find(seen.begin(), seen.end(), identity) != seen.end())
            return port;
        seen.push_back(identity);
    }
    return std::nullopt;
}

int RunUpdateCommand(const UpdateRequest& request) {
    if (const char* what = TechnicianOption(request))
        if (RefuseWithoutInternalMode(what))
            return kExitUsage;
    const bool several = request.ports.size() > 1 || request.all;
    std::vector<std::string> ports;
    if (request.all) {
        ports = ListVcpPorts();
        if (ports.empty()) {
            Error("--all found no port of the logger's USB adapter; nothing was sent");
            return kExitUsage;
        }
    } else if (several) {
        ports = request.ports;
    } else {
        const std::optional<std::string> port = ChoosePort(request.ports);
        if (!port)
            return kExitUsage;
        ports = {*port};
    }
    if (auto repeated = RepeatedPort(ports)) {
        Error("the port \"" + *repeated + "\" is given more than once; nothing was sent");
        return kExitUsage;
    }
    std::shared_ptr<Catalogue> catalogue;
    if (auto status = Prepare(request, "update", catalogue))
        return *status;
    if (!several && !request.json)
        return RunSinglePort(request, ports.front(), std::move(catalogue));

    MultiUpdateSettings multi;
    multi.ports = ports;
    multi.update = SettingsOf(request);
    multi.catalogue = std::move(catalogue);
    multi.maxRestarts = request.maxRestarts;
    multi.verbose = request.verbose;
    multi.json = request.json;
    MultiUpdateOutput output;
    output.outIsTerminal = IsTerminal(stdout);
    output.errIsTerminal = IsTerminal(stderr);
    const std::atomic<bool>& interrupted = InstallInterruptHandler();
    return RunMultiUpdate(multi, output, SystemClock(), interrupted);
}

int RunStationCommand(const UpdateRequest& request) {
    if (const char* what = TechnicianOption(request))
        if (RefuseWithoutInternalMode(what))
            return kExitUsage;
    std::shared_ptr<Catalogue> catalogue;
    if (auto status = Prepare(request, "station", catalogue))
        return *status;
    StationSettings station;
    station.update = SettingsOf(request);
    station.catalogue = std::move(catalogue);
    station.maxRestarts = request.maxRestarts;
    station.json = request.json;
    StationOutput output;
    output.errIsTerminal = IsTerminal(stderr);
    AdapterPortSource adapter;
    const std::atomic<bool>& interrupted = InstallInterruptHandler();
    const StationTally tally = RunStation(station, adapter, output, SystemClock(), interrupted);
    return tally.firstFailure;
}

int RunFirmwareCommand(const std::string& file, const std::vector<std::string>& trustedKeys,
                       bool verbose) {
    Catalogue catalogue;
    if (!file.empty()) {
        if (RefuseWithoutInternalMode("--file"))
            return kExitUsage;
        SignaturePolicy policy;
        if (auto status = ChoosePolicy(false, trustedKeys, policy))
            return *status;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            Error("no such firmware file \"" + file + "\"");
            return kExitFatal;
        }
        std::string why;
        if (!LoadFirmwareFile(file, catalogue.LoadedFile(), &why, policy)) {
            Error("cannot read the header of \"" + file + "\": " + why);
            return kExitFatal;
        }
    }
    std::fputs(FirmwareOverviewTable(catalogue, !file.empty(), verbose).c_str(), stdout);
    // The file's origin is said whether asked or not: an unsigned file is one to look at twice.
    if (!file.empty() && !verbose)
        std::printf("\n%s: %s\n", file.c_str(), ImageReportText(catalogue, 0).c_str());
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
