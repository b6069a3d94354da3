#pragma once
// An update on several ports at once (update --port A --port B …, update --all), and a single
// port with --json: one lane per port, all in this process, each with its own context, repeats
// and Cancel; Ctrl+C cancels all. Shown as one line per port redrawn in place on a terminal,
// as report lines with the port in front without one, or as JSON Lines; at the end a summary
// table (not with --json).

#include "app/Lane.h"
#include "app/RunLog.h"
#include "bootloader/UpdateRun.h"
#include "cli/RunOutput.h"
#include "cli/TerminalShape.h"
#include "link/Clock.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace klx::cli {

struct MultiUpdateSettings {
    std::vector<std::string> ports; // in the order given
    UpdateSettings update;
    std::shared_ptr<const Catalogue> catalogue;
    int32_t maxRestarts = -1;
    bool verbose = false;
    bool json = false;
    // One port implementation per lane; empty: the system's.
    PortOpenerMaker makePortOpener;
    // Where each port's line goes when its run ends; may be null.
    RunLog* log = nullptr;
};

struct MultiUpdateOutput {
    RunOutput& out; // standard output
    std::FILE* err = stderr;
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    // The terminal on err: its width and whether it can redraw the block in place.
    TerminalShape terminal;
};

// Returns 0 when every port succeeded, otherwise the status of the first port, in the order
// given, that did not.
int RunMultiUpdate(const MultiUpdateSettings& settings, const MultiUpdateOutput& output,
                   Clock& clock, const std::atomic<bool>& interrupted);

// Exit status of several results, in the order given: 0 when all are 0, else the first other.
int CombinedExitStatus(const std::vector<int32_t>& statuses);

} // namespace klx::cli
