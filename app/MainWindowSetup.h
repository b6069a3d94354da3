#pragma once
// The main window's model as every window sets it up: the internal mode, the user's settings
// (recent network ports, the run log, the trace), the log's facts and the machine's signature
// policy. The window adds what is its own (its port list, a test's link environment).

#include "app/MainWindowModel.h"
#include "app/UserSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace klx {

struct MainWindowParts {
    MainWindowModelSetup setup;
    // The settings setup.settings points into: kept by the window as long as its model.
    std::unique_ptr<UserSettings> userSettings;
};

MainWindowParts MakeMainWindowSetup(std::vector<std::string> args, std::string preferredPort,
                                    std::shared_ptr<NotificationSink> sink);

} // namespace klx
