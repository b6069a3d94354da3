#pragma once
// What the window's station needs before its first tile is drawn, from its command line: the
// update settings, the images (a firmware file checked whole and its signature verified), the run
// log opened (the one named, else the default), the port positions. Nothing here draws; a
// refusal comes back in words for the window to show.

// The station's settings have a member "slots", a word Qt defines as a macro: it is put aside
// while they are read.
#pragma push_macro("slots")
#undef slots
#include "app/StartupArguments.h"
#include "app/StationModel.h"
#pragma pop_macro("slots")

#include "app/Options.h"
#include "app/PortList.h"
#include "app/RunLog.h"

#include <memory>
#include <optional>
#include <string>

namespace klx {

// Automatic repeats of one run after a communication failure, as the command line's station
// has them: a logger that keeps failing shows its result instead of repeating without end.
inline constexpr int32_t kWindowStationMaxRestarts = 3;

struct PreparedStation {
    StationModelSettings settings;
    std::unique_ptr<RunLogFile> logFile;
    std::unique_ptr<RunLog> log;
    std::unique_ptr<PortPositionSource> positions;
};

// A refusal is returned with why set: a technician's option without the internal mode, the
// machine's signature policy refusing, a firmware file that cannot be used. A run log that
// cannot be opened is no refusal: the station opens and says so in its header, and nothing
// starts (settings.logProblem).
std::optional<PreparedStation> PrepareStation(const StationArguments& station,
                                              const StartupOptions& options, std::string& why);

} // namespace klx
