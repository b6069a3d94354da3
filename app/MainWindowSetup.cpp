/*
 * Assembles the model every main window starts from: it moves in the arguments, preferred port and
 * sink, reads the internal mode and the user's run-log and trace settings, fills the run log's
 * facts and lets the machine's settings pick the signature policy.
 */
#include "app/MainWindowSetup.h"

#include "app/FirmwareTrust.h"
#include "app/InternalMode.h"
#include "app/RunLog.h"
#include "klx/Version.h"

namespace klx {

MainWindowParts MakeMainWindowSetup(std::vector<std::string> args, std::string preferredPort,
                                    std::shared_ptr<NotificationSink> sink) {
    MainWindowParts parts;
    MainWindowModelSetup& model = parts.setup;
    model.args = std::move(args);
    model.preferredPort = std::move(preferredPort);
    model.internalMode = IsInternalMode();
    model.sink = std::move(sink);
    parts.userSettings = OpenUserSettings();
    // A plain pointer into the settings that parts.userSettings owns; it stays valid only while
    // that owner, or whoever takes it over, keeps them.
    model.settings = parts.userSettings.get();
    model.runLog = RunLogSetting();
    model.traceFile = TraceFileSetting();
    model.runLogFacts = {"klx56-update", kVersion, ComputerName(), {}, {}};
    // The window has no key of its own to add: the machine's keys and setting decide.
    ChooseSignaturePolicy(MachineRequiresSigned(*OpenMachineSettings()), false, {},
                          model.signatures);
    return parts;
}

} // namespace klx
