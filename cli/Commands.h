#pragma once
// The commands of klx56-cli once their arguments are parsed. Each returns the exit status.

#include "app/SlotOption.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klx::cli {

struct UpdateRequest {
    // --port, as often as given, in order; with one and neither --all nor --json the update
    // runs as it always has.
    std::vector<std::string> ports;
    bool all = false;  // every port of the adapter
    bool json = false; // JSON Lines on standard output
    bool format = false;
    bool yes = false;
    std::string file;      // technician: update from a firmware file
    bool readInfo = false; // technician: stop after the firmware choice (failure 70)
    bool noCheckClass = false;
    bool noCheckFirmware = false;
    bool noCheckPlatform = false;
    // Refuse a --file without a signature; keys trusted beside the machine's own.
    bool requireSigned = false;
    std::vector<std::string> trustedKeys;
    int32_t maxRestarts = -1;
    bool verbose = false;
    std::string trace;
    // station --slot NAME=PORT, in order; when given, the station watches these ports only.
    std::vector<StationSlot> slotList;
    // The run log (update, station): the file, and the bench and operator it names.
    std::string log;
    std::string station;
    std::string operatorName;
};

int RunUpdateCommand(const UpdateRequest& request);

// Options as update (format, max restarts, yes, json) for a production bench: updates every
// logger as it appears on a port of the adapter until Ctrl+C, then gives the day's tally.
int RunStationCommand(const UpdateRequest& request);

int RunFirmwareCommand(const std::string& file, const std::vector<std::string>& trustedKeys,
                       bool verbose);
int RunPortsCommand();
// The tally of a run log for one day ("YYYY-MM-DD"; empty: today).
int RunLogSummaryCommand(const std::string& file, const std::string& date);

} // namespace klx::cli
