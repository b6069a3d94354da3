/*
 * Turns the station's command-line arguments and startup options into the model's settings and the
 * objects they point to. Refusals come first, each setting why and returning nothing; then the run
 * log is opened and the port positions are made. The settings keep raw pointers to the log and
 * positions owned by the same PreparedStation, which stay valid when it is moved out, since unique
 * pointers keep their objects' addresses.
 */
#include "ui/qt/StationPreparation.h"

#include "app/FirmwareTrust.h"
#include "app/StationLogPath.h"
#include "app/UserSettings.h"
#include "klx/Version.h"

namespace klx {

std::optional<PreparedStation> PrepareStation(const StationArguments& station,
                                              const StartupOptions& options, std::string& why) {
    PreparedStation prepared;
    StationModelSettings& s = prepared.settings;
    s.update = options.update;
    // Formatting is asked for by either the update options or the station's arguments.
    s.update.format = s.update.format || station.format;
    s.update.useLoadedFile = !station.file.empty();
    s.maxRestarts = kWindowStationMaxRestarts;
    s.slotList = station.slotList;
    s.confirmStart = !station.yes;
    s.userLevel = options.userLevel;
    s.hints = PresenterOptions::Hints::CommandLine;

    // A file of one's own is a technician's choice, as in the command line's station.
    if (!station.file.empty() && options.userLevel == UserLevel::Normal) {
        why = "--file is for technicians: it needs the internal mode";
        return std::nullopt;
    }
    SignaturePolicy policy;
    // ChooseSignaturePolicy returns words when it refuses; otherwise it fills policy, which then
    // checks the firmware file.
    if (auto refusal = ChooseSignaturePolicy(MachineRequiresSigned(*OpenMachineSettings()),
                                             station.requireSigned, {}, policy)) {
        why = *refusal;
        return std::nullopt;
    }
    auto catalogue = std::make_shared<Catalogue>();
    if (!station.file.empty()) {
        std::string reason;
        // A failure without a reason gets a general phrase, so why is never left with an empty
        // cause.
        if (!LoadFirmwareFile(station.file, catalogue->LoadedFile(), &reason, policy)) {
            why = "cannot use the firmware file \"" + station.file +
                  "\": " + (reason.empty() ? std::string("it cannot be read") : reason);
            return std::nullopt;
        }
    }
    s.catalogue = std::move(catalogue);

    // The station always keeps its log: the one named, else the program's own.
    std::error_code error;
    std::string path = station.log;
    // If no default path can be had, error is set and no file is opened.
    if (path.empty())
        path = DefaultStationLogPath(error);
    s.logPath = path;
    if (!error) {
        prepared.logFile = std::make_unique<RunLogFile>(path);
        error = prepared.logFile->Open();
    }
    if (error) {
        // Either failure keeps the path for the header but leaves settings.log null and returns
        // the station without refusing.
        s.logProblem = RunLogErrorText(path, error) + "; no logger is updated";
        prepared.logFile.reset();
    } else {
        RunLogFacts facts;
        facts.program = "klx56-update";
        facts.version = kVersion;
        facts.computer = ComputerName();
        facts.station = station.name;
        facts.operatorName = station.operatorName;
        // The log refers to the file object, so both must be kept together in prepared.
        prepared.log = std::make_unique<RunLog>(*prepared.logFile, std::move(facts));
        s.log = prepared.log.get();
    }
    prepared.positions = SystemPortPositions();
    s.positions = prepared.positions.get();
    return prepared;
}

} // namespace klx
