/*
 * Builds a station's setup from a face's request through a fixed series of checks. Each check can
 * refuse with words in StationRefusal before any port is opened: the slot count, technician
 * options without the internal mode, the four-file rule, the signature policy, the firmware file,
 * then the run log. A successful Make returns a StationSetup that owns a copy of the request, the
 * loaded catalogue, the run log file with its RunLog, and the port positions. ModelSettings hands
 * these to the station model, and its openLog callback captures this, so the setup must outlive
 * any settings it has handed out. OpenLog serves both Make and that callback, and it builds the
 * log only once.
 */
#include "app/StationSetup.h"

#include "app/InternalMode.h"
#include "app/StationLogPath.h"
#include "app/UserSettings.h"
#include "klx/Version.h"

namespace klx {

// Checks --file first, then the three --no-check switches, so a refusal names only the first one
// found. Returns null when none is used.
const char* StationTechnicianOption(const StationRequest& request) {
    if (!request.station.file.empty())
        return "--file";
    if (!request.update.checkClass)
        return "--no-check-class";
    if (!request.update.checkFirmware)
        return "--no-check-firmware";
    if (!request.update.checkPlatform)
        return "--no-check-platform";
    return nullptr;
}

std::unique_ptr<StationSetup> StationSetup::Make(const StationRequest& request,
                                                 StationRefusal& refusal) {
    // Reset first so a refusal carries only this call's reason with the default status 2. Only the
    // firmware-file refusal below changes the status to 1.
    refusal = StationRefusal{};
    const StationArguments& station = request.station;
    if (auto why = SlotCountRefusal(station.slotList.size())) {
        refusal.why = *why;
        return nullptr;
    }
    // An injected internalMode callback is used instead of the real check when set, so tests can
    // choose either level.
    const bool internal = request.internalMode ? request.internalMode() : IsInternalMode();
    // For example, a normal user giving both --file and --no-check-class is refused with "--file
    // is a technician function…", because --file is checked first.
    if (const char* what = StationTechnicianOption(request); what != nullptr && !internal) {
        refusal.why = std::string(what) +
                      " is a technician function; it needs the internal mode switched on for "
                      "this user";
        return nullptr;
    }
    if (auto why = FourFileConflict(station.file, request.trace, station.log)) {
        refusal.why = *why;
        return nullptr;
    }
    SignaturePolicy policy;
    // Like internalMode, an injected machineSigning callback replaces reading the machine's
    // settings.
    const MachineSigning machine = request.machineSigning
                                       ? request.machineSigning()
                                       : MachineRequiresSigned(*OpenMachineSettings());
    // ChooseSignaturePolicy fills policy. The firmware-file load below uses that policy to verify
    // the file's signature.
    if (auto why =
            ChooseSignaturePolicy(machine, station.requireSigned, request.trustedKeys, policy)) {
        refusal.why = *why + "; nothing was sent";
        return nullptr;
    }

    std::unique_ptr<StationSetup> setup(new StationSetup());
    setup->request_ = request;
    // Not internal gives Normal even with a file. Internal without --file gives Internal. Internal
    // with --file gives InternalFiles.
    setup->level_ = !internal              ? UserLevel::Normal
                    : station.file.empty() ? UserLevel::Internal
                                           : UserLevel::InternalFiles;
    // The images: the built-in ones, or the file checked whole before any port is opened.
    auto catalogue = std::make_shared<Catalogue>();
    if (!station.file.empty()) {
        std::string why;
        // The whole file is loaded into the new catalogue before the setup is returned, so a bad
        // file refuses the request with status 1. An empty reason from the loader is worded as "it
        // cannot be read".
        if (!LoadFirmwareFile(station.file, catalogue->LoadedFile(), &why, policy)) {
            refusal.why = "cannot use the firmware file \"" + station.file +
                          "\": " + (why.empty() ? std::string("it cannot be read") : why) +
                          "; nothing was sent";
            refusal.status = 1;
            return nullptr;
        }
    }
    setup->catalogue_ = std::move(catalogue);

    // The run log: the one named, else (a window's station always keeps one) the program's own.
    setup->logPath_ = station.log;
    // If the default path cannot be worked out, that is kept in logProblem_ instead of refusing,
    // so a window still opens and shows the problem.
    if (setup->logPath_.empty() && request.alwaysLog) {
        std::error_code error;
        setup->logPath_ = DefaultStationLogPath(error);
        if (error)
            setup->logProblem_ = RunLogErrorText(setup->logPath_, error);
    }
    // The log is opened now only when a path is known and no problem is recorded yet. The command
    // line (alwaysLog false) refuses on failure. A window keeps the problem and tries again later
    // through openLog.
    if (!setup->logPath_.empty() && setup->logProblem_.empty()) {
        std::string problem;
        if (setup->OpenLog(problem) == nullptr) {
            if (!request.alwaysLog) {
                refusal.why = problem + "; nothing was sent";
                return nullptr;
            }
            setup->logProblem_ = problem;
        }
    }
    setup->positions_ = SystemPortPositions();
    return setup;
}

StationSetup::~StationSetup() = default;

// Once log_ exists, the same log is returned again. On any failure, problem is filled and null is
// returned with log_ still null, so a later call tries again. Without a path, the default path is
// asked for and stored in logPath_.
RunLog* StationSetup::OpenLog(std::string& problem) {
    if (log_)
        return log_.get();
    if (logPath_.empty()) {
        std::error_code error;
        logPath_ = DefaultStationLogPath(error);
        if (error) {
            problem = RunLogErrorText(logPath_, error);
            return nullptr;
        }
    }
    auto file = std::make_unique<RunLogFile>(logPath_);
    if (const std::error_code error = file->Open()) {
        problem = RunLogErrorText(logPath_, error);
        return nullptr;
    }
    // The file is kept only after Open succeeds. log_ is then built from *logFile_; since logFile_
    // is declared before log_, it is destroyed after it.
    logFile_ = std::move(file);
    RunLogFacts facts;
    facts.program = request_.program;
    facts.version = kVersion;
    facts.computer = ComputerName();
    facts.station = request_.station.name;
    facts.operatorName = request_.station.operatorName;
    log_ = std::make_unique<RunLog>(*logFile_, std::move(facts));
    return log_.get();
}

// Format is on when either the update options or --format ask for it, and useLoadedFile follows
// whether --file was given. log and positions are raw pointers into this setup.
StationModelSettings StationSetup::ModelSettings() {
    StationModelSettings s;
    const StationArguments& station = request_.station;
    s.update = request_.update;
    s.update.format = s.update.format || station.format;
    s.update.useLoadedFile = !station.file.empty();
    s.catalogue = catalogue_;
    s.maxRestarts = request_.maxRestarts;
    s.slotList = station.slotList;
    s.positions = positions_.get();
    s.hints = request_.hints;
    s.log = log_.get();
    s.logPath = logPath_;
    // An empty problem stays empty; otherwise " no logger is updated" is appended after a
    // semicolon.
    s.logProblem = logProblem_.empty() ? std::string() : logProblem_ + "; no logger is updated";
    if (request_.alwaysLog)
        s.openLog = [this](std::string& problem) {
            RunLog* log = OpenLog(problem);
            if (log != nullptr)
                logProblem_.clear();
            return log;
        };
    // --yes skips the start question.
    s.confirmStart = !station.yes;
    s.userLevel = level_;
    return s;
}

std::string StationSetup::Title() const {
    const std::string title = "KLX56 station";
    // A named station's name follows an em dash; an unnamed station gets the bare title.
    return request_.station.name.empty() ? title : title + " \u2014 " + request_.station.name;
}

// Relies on UserLevel's order: any level above Normal, that is Internal or InternalFiles, may open
// a view when the window is idle and no station view is open.
bool StationViewMayOpen(UserLevel level, bool windowBusy, bool stationOpen) {
    return level > UserLevel::Normal && !windowBusy && !stationOpen;
}

} // namespace klx
