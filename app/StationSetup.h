#pragma once
// The one set-up of a station, for the command line's station and both windows' station views:
// the slot limit, the technician's rights, the four-file rule, the machine's signature policy,
// the images (a firmware file checked whole, its signature verified), the run log (the one
// named, else the program's own for a window), the port positions, the retries and the hints.
// It refuses in words, before any port is opened; what it opens it keeps for the station's life.

#include "app/FirmwareTrust.h"
#include "app/FourFiles.h"
#include "app/Options.h"
#include "app/PortList.h"
#include "app/RunLog.h"
#include "app/StartupArguments.h"
#include "app/StationModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klx {

// Automatic repeats of one run after a communication failure in a window's station: a logger
// that keeps failing shows its result instead of repeating without end. The command line's
// default is the same.
inline constexpr int32_t kStationMaxRestarts = 3;

// What a face was given for its station.
struct StationRequest {
    // The station's options (slots, --log, --file, --require-signed, --station, --operator,
    // --format, --yes).
    StationArguments station;
    // The face's other update options (a window's key:value options, the command line's
    // --no-check-…); format and the loaded file follow station.
    UpdateSettings update;
    // Keys trusted beside the machine's own (the command line's --trusted-key).
    std::vector<std::string> trustedKeys;
    // A trace file the face writes besides (the four-file rule); empty: none.
    std::string trace;
    // What the run log's lines name as their program.
    std::string program = "klx56-update";
    PresenterOptions::Hints hints = PresenterOptions::Hints::Window;
    int32_t maxRestarts = kStationMaxRestarts;
    // A window always keeps a run log: the one named, else DefaultStationLogPath; one that
    // cannot be opened is shown in the header and Start tries it again. The command line keeps
    // one only when named, and one that cannot be opened is a refusal.
    bool alwaysLog = true;
    // Whether the technician's internal mode is on; empty: IsInternalMode().
    std::function<bool()> internalMode;
    // Whether the machine's settings require signed files; empty: the machine's settings.
    std::function<MachineSigning()> machineSigning;
};

struct StationRefusal {
    std::string why;
    // 2: the request is refused (usage); 1: a firmware file that cannot be used.
    int status = 2;
};

// The technician's option the request uses (for a refusal without the internal mode), or null.
const char* StationTechnicianOption(const StationRequest& request);

class StationSetup {
public:
    // Null with refusal set: more slots than kMaxStationSlots, a technician's option without
    // the internal mode, the four-file rule, the signature policy, a firmware file that cannot
    // be used, a named log that cannot be opened (command line only). Nothing is opened but the
    // run log and the firmware file.
    static std::unique_ptr<StationSetup> Make(const StationRequest& request,
                                              StationRefusal& refusal);
    ~StationSetup();
    StationSetup(const StationSetup&) = delete;
    StationSetup& operator=(const StationSetup&) = delete;

    // The model's settings: images, slots, retries, hints, the log (openLog opens it again),
    // positions, the start question. The view adds its makeSink and, in tests, makePortOpener
    // and probe.
    StationModelSettings ModelSettings();
    UserLevel Level() const { return level_; }
    RunLog* Log() const { return log_.get(); }
    // The window's title: "KLX56 station", with " — NAME" for a named station.
    std::string Title() const;

private:
    StationSetup() = default;
    RunLog* OpenLog(std::string& problem);

    StationRequest request_;
    UserLevel level_ = UserLevel::Normal;
    std::shared_ptr<const Catalogue> catalogue_;
    std::string logPath_;
    std::string logProblem_;
    std::unique_ptr<RunLogFile> logFile_;
    std::unique_ptr<RunLog> log_;
    std::unique_ptr<PortPositionSource> positions_;
};

// Whether the main window may open a station view now: a technician's function (the internal
// mode), never while the window's own update runs (the station would meet the busy port), and
// never beside a station view that is open.
bool StationViewMayOpen(UserLevel level, bool windowBusy, bool stationOpen);

} // namespace klx
