#include "cli/Commands.h"

#include "app/FirmwareTrust.h"
#include "app/FourFiles.h"
#include "app/InternalMode.h"
#include "app/JsonLines.h"
#include "app/Options.h"
#include "app/PortList.h"
#include "app/PortWatcher.h"
#include "app/RunLog.h"
#include "app/RunRecord.h"
#include "app/ShownText.h"
#include "app/StationSetup.h"
#include "app/StationTexts.h"
#include "app/WireTrace.h"
#include "bootloader/UpdateRun.h"
#include "cli/Confirmation.h"
#include "cli/ExitStatus.h"
#include "cli/FirmwareTable.h"
#include "cli/MultiUpdate.h"
#include "cli/RunOutput.h"
#include "cli/Station.h"
#include "cli/SystemConsole.h"
#include "cli/TerminalConsole.h"
#include "cli/TerminalShape.h"
#include "cli/UpdateSession.h"
#include "firmware/Catalogue.h"
#include "firmware/FileText.h"
#include "klx/Version.h"
#include "link/PortFactory.h"
#include "link/net/NetEndpoint.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace klx::cli {

namespace {

// Messages name files and ports as they were given, which may hold bytes a terminal obeys.
void Error(const std::string& text) {
    std::fprintf(stderr, "klx56-cli: %s\n", TerminalText(text).c_str());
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

// With --json a firmware file that is refused still gives a result for each port it was meant
// for, so that a reader that waits for one per port is not left waiting.
void RefusedFileResults(const std::vector<std::string>& ports, const std::string& message) {
    for (const std::string& port : ports) {
        RunRecord record(port);
        record.Finish(kExitFatal, message);
        std::printf("%s\n", ResultJson(record).c_str());
    }
    std::fflush(stdout);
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

std::optional<int> Confirm(const UpdateRequest& request, const char* command,
                           const ConsoleSignals& signals, const std::vector<std::string>& ports,
                           const std::optional<std::string>& question);

// What an update on one port or several prepares before anything is sent, once the technician's
// rights and the ports are settled: the images (a file checked whole, its signature verified)
// and the confirmation. A status when it ends there. ports: the ports the update is for.
std::optional<int> Prepare(const UpdateRequest& request, const char* command,
                           const ConsoleSignals& signals, const std::vector<std::string>& ports,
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
            const std::string message = "cannot use the firmware file \"" + request.file + "\": " +
                                        (why.empty() ? std::string("it cannot be read") : why) +
                                        "; nothing was sent";
            Error(message);
            if (request.json)
                RefusedFileResults(ports, message);
            return kExitFatal;
        }
    }

    return Confirm(request, command, signals, ports, UpdateQuestion(settings.format, userLevel));
}

// The question before anything is sent, unless --yes: the Update button's (an update from a
// file, a technician's, asks only before the format, which clears every measurement). A status
// when it ends there.
std::optional<int> Confirm(const UpdateRequest& request, const char* command,
                           const ConsoleSignals& signals, const std::vector<std::string>& ports,
                           const std::optional<std::string>& question) {
    if (!request.yes) {
        if (question) {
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
            const bool confirmed = AskYesNo(
                request.all ? QuestionWithPorts(*question, ports) : *question, stdin, stderr);
            // Ctrl+C ends the wait for the answer; the question's line is left open.
            if (signals.interrupted.load()) {
                std::fputs("\nCancelled.\n", stderr);
                return kExitNotConfirmed;
            }
            if (!confirmed) {
                Error("not confirmed; nothing was done");
                return kExitNotConfirmed;
            }
        }
    }
    return std::nullopt;
}

// At the end of a command that ran updates: the remark when its output was lost.
void CloseOutput(RunOutput& out) {
    out.Close();
    if (out.Lost())
        Error(out.LostRemark());
}

// An open that Ctrl+C broke off is a cancel, whatever the system's reason says ("Interrupted
// system call"): the status is the one of every other Cancel.
std::optional<int> CancelledOpen(const std::error_code& error, const ConsoleSignals& signals) {
    if (!signals.interrupted.load() && error != std::errc::interrupted)
        return std::nullopt;
    std::fputs("Cancelled.\n", stderr);
    return kExitCancelled;
}

// The run log of the command, opened before anything is asked or sent so that a log that
// cannot be written stops the command before it starts; nothing when none is asked for. A
// status when it ends there.
std::optional<int> OpenRunLog(const UpdateRequest& request, const ConsoleSignals& signals,
                              std::unique_ptr<RunLogFile>& file, std::unique_ptr<RunLog>& log) {
    if (request.log.empty())
        return std::nullopt;
    file = std::make_unique<RunLogFile>(request.log);
    if (const std::error_code error = file->Open()) {
        if (auto status = CancelledOpen(error, signals))
            return status;
        Error(RunLogErrorText(request.log, error) + "; nothing was sent");
        return kExitUsage;
    }
    RunLogFacts facts;
    facts.program = "klx56-cli";
    facts.version = kVersion;
    facts.computer = ComputerName();
    facts.station = request.station;
    facts.operatorName = request.operatorName;
    log = std::make_unique<RunLog>(*file, std::move(facts));
    return std::nullopt;
}

int RunSinglePort(const UpdateRequest& request, const std::string& port,
                  std::shared_ptr<Catalogue> catalogue, const ConsoleSignals& signals,
                  RunLog* log) {
    std::unique_ptr<WireTrace> trace;
    if (!request.trace.empty()) {
        trace = std::make_unique<WireTrace>(request.trace, std::string("klx56-cli ") + kVersion +
                                                               ", port " + TerminalText(port));
        if (!trace->Ok()) {
            if (auto status = CancelledOpen(trace->OpenError(), signals))
                return *status;
            Error("cannot write the trace file \"" + request.trace + "\": " + trace->OpenFailure());
            return kExitUsage;
        }
    }

    SessionSettings session;
    session.port = port;
    session.update = SettingsOf(request);
    session.catalogue = std::move(catalogue);
    // The system's port, made by the session's lane.
    session.env = LinkEnvironment{nullptr, &SystemClock(), trace.get(), trace.get()};
    session.maxRestarts = request.maxRestarts;
    session.log = log;

    RunOutput out(stdout);
    int status = kExitFatal;
    {
        const bool errIsTerminal = IsTerminal(stderr);
        TerminalConsole console(out, stderr, errIsTerminal, request.verbose,
                                errIsTerminal ? SystemTerminalShape(stderr) : TerminalShape{});
        status = RunUpdateSession(session, console, SystemClock(), signals.interrupted);
        if (trace)
            if (auto why = trace->Finish())
                console.Note("the trace file \"" + request.trace + "\" is incomplete: " + *why);
    }
    CloseOutput(out);
    return status;
}

} // namespace

int RunUpdateCommand(const UpdateRequest& request) {
    // Before the question, so that Ctrl+C there ends with its status too.
    const ConsoleSignals& signals = InstallSignalHandlers();
    if (const char* what = TechnicianOption(request))
        if (RefuseWithoutInternalMode(what))
            return kExitUsage;
    if (auto refusal = FourFileConflict(request.file, request.trace, request.log)) {
        Error(*refusal);
        return kExitUsage;
    }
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
    std::unique_ptr<RunLogFile> logFile;
    std::unique_ptr<RunLog> log;
    if (auto status = OpenRunLog(request, signals, logFile, log))
        return *status;
    std::shared_ptr<Catalogue> catalogue;
    if (auto status = Prepare(request, "update", signals, ports, catalogue))
        return *status;
    if (!several && !request.json)
        return RunSinglePort(request, ports.front(), std::move(catalogue), signals, log.get());

    MultiUpdateSettings multi;
    multi.ports = ports;
    multi.update = SettingsOf(request);
    multi.catalogue = std::move(catalogue);
    multi.maxRestarts = request.maxRestarts;
    multi.verbose = request.verbose;
    multi.json = request.json;
    multi.log = log.get();
    RunOutput out(stdout);
    MultiUpdateOutput output{out, stderr, IsTerminal(stdout), IsTerminal(stderr)};
    if (output.errIsTerminal)
        output.terminal = SystemTerminalShape(stderr);
    const int status = RunMultiUpdate(multi, output, SystemClock(), signals.interrupted);
    CloseOutput(out);
    return status;
}

int RunStationCommand(const UpdateRequest& request) {
    const ConsoleSignals& signals = InstallSignalHandlers();
    // The one set-up of every station: the slot limit, the technician's rights, the four files,
    // the signature policy, the images and the run log, before any port is opened.
    StationRequest asked;
    asked.station.slotList = request.slotList;
    asked.station.log = request.log;
    asked.station.file = request.file;
    asked.station.requireSigned = request.requireSigned;
    asked.station.name = request.station;
    asked.station.operatorName = request.operatorName;
    asked.station.format = request.format;
    asked.station.yes = request.yes;
    asked.update = SettingsOf(request);
    asked.trustedKeys = request.trustedKeys;
    asked.program = "klx56-cli";
    asked.hints = PresenterOptions::Hints::CommandLine;
    asked.maxRestarts = request.maxRestarts;
    asked.alwaysLog = false;
    StationRefusal refusal;
    const std::unique_ptr<StationSetup> setup = StationSetup::Make(asked, refusal);
    if (!setup) {
        Error(refusal.why);
        return refusal.status;
    }
    // The station's start question, asked here: the operator answers before the bench opens.
    const std::optional<Question> question = StationStartQuestion(request.format, setup->Level());
    if (auto status = Confirm(request, "station", signals, {},
                              question ? std::optional<std::string>(question->text) : std::nullopt))
        return *status;

    StationSettings station;
    station.model = setup->ModelSettings();
    station.json = request.json;
    RunOutput out(stdout);
    const StationOutput output{out, stderr, IsTerminal(stdout)};
    AdapterPortSource adapter;
    const StationTally tally = RunStation(station, adapter, output, SystemClock(), signals);
    CloseOutput(out);
    // A station whose log stopped it says so in its status, whatever its loggers did.
    return tally.logFailed ? kExitFatal : tally.firstFailure;
}

int RunFirmwareCommand(const std::string& file, const std::vector<std::string>& trustedKeys,
                       bool verbose) {
    Catalogue catalogue;
    if (!file.empty()) {
        if (RefuseWithoutInternalMode("--file"))
            return kExitUsage;
        // Only a file that is not there is "no such" file; a loop of links or a folder that may
        // not be entered gets the system's reason from the reading below.
        SignaturePolicy policy;
        if (auto status = ChoosePolicy(false, trustedKeys, policy))
            return *status;
        std::error_code ec;
        static_cast<void>(std::filesystem::symlink_status(file, ec));
        if (ec == std::errc::no_such_file_or_directory) {
            Error("no such firmware file \"" + file + "\"");
            return kExitFatal;
        }
        std::string why;
        if (!LoadFirmwareFile(file, catalogue.LoadedFile(), &why, policy)) {
            Error("cannot use the firmware file \"" + file +
                  "\": " + (why.empty() ? std::string("it cannot be read") : why));
            return kExitFatal;
        }
    }
    std::fputs(FirmwareOverviewTable(catalogue, !file.empty(), verbose).c_str(), stdout);
    // The file's origin is said whether asked or not: an unsigned file is one to look at twice.
    if (!file.empty() && !verbose)
        // The file's name and the signature's trusted comment are outside text.
        std::printf("\n%s: %s\n", TerminalText(file).c_str(),
                    TerminalText(ImageReportText(catalogue, 0)).c_str());
    return kExitOk;
}

int RunPortsCommand() {
    const std::vector<std::string> ports = ListVcpPorts();
    if (ports.empty())
        Error("no port of the logger's USB adapter found");
    for (const std::string& port : ports)
        std::printf("%s\n", TerminalText(port).c_str());
    return kExitOk;
}

int RunLogSummaryCommand(const std::string& file, const std::string& date) {
    const std::string day = date.empty() ? IsoDateText(LocalDateTimeNow()) : date;
    RunLogTally tally;
    // The lines not read are named as they are met, so that a log of nothing else is not held.
    const std::error_code error = TallyRunLogFile(
        file, day,
        [&file](const RunLogTally::Unread& unread) {
            Error(file + ":" + std::to_string(unread.line) + ": not read: " + unread.why);
        },
        tally);
    if (error) {
        Error("cannot read the run log \"" + file + "\": " + error.message());
        return kExitFatal;
    }
    std::printf("Run log \"%s\", %s\n", TerminalText(file).c_str(), day.c_str());
    if (tally.rows.empty())
        std::printf("No runs.\n");
    else
        std::fputs(RunLogTallyTable(tally).c_str(), stdout);
    if (tally.unreadCount != 0)
        std::printf("%zu line%s not read (see standard error).\n", tally.unreadCount,
                    tally.unreadCount == 1 ? "" : "s");
    return kExitOk;
}

} // namespace klx::cli
