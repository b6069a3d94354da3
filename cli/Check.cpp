/*
 * Runs the check command: the ports are settled, every port is checked at once on its own thread,
 * and each port's findings are then printed in the order asked for, as text or JSON Lines. An
 * empty port list from the choice becomes the usage status before any check starts.
 */
#include "cli/Check.h"

#include "app/PortCheck.h"
#include "app/PortList.h"
#include "app/ShownText.h"
#include "cli/ExitStatus.h"
#include "link/PortFactory.h"

#include <cstdio>
#include <memory>
#include <thread>

namespace klx::cli {

namespace {

void Error(const std::string& text) {
    std::fprintf(stderr, "klx56-cli: %s\n", TerminalText(text).c_str());
}

// The ports of the check: those given, every port of the adapter, or its only one.
std::vector<std::string> PortsToCheck(const CheckRequest& request) {
    if (!request.ports.empty())
        return request.ports;
    const std::vector<std::string> adapter = ListVcpPorts();
    // With --all, or when the adapter has exactly one port, its list is used as it is; an empty
    // list is still explained.
    if (request.all || adapter.size() == 1) {
        if (adapter.empty())
            Error("no port of the logger's USB adapter found; name one with --port");
        return adapter;
    }
    if (adapter.empty())
        Error("no --port given and no port of the logger's USB adapter found");
    else {
        std::string list;
        for (const auto& p : adapter)
            list += " " + p;
        Error("no --port given and several ports found:" + list +
              "; choose one with --port, or --all");
    }
    return {};
}

} // namespace

int RunCheckCommand(const CheckRequest& request) {
    const std::vector<std::string> ports = PortsToCheck(request);
    if (ports.empty())
        return kExitUsage;

    // Each port's check takes about a second, mostly waiting for the logger: they run side by
    // side and are shown in the order asked for.
    const std::unique_ptr<PortCheckSystem> system = SystemPortCheck();
    std::vector<std::vector<Finding>> results(ports.size());
    {
        // Each thread writes only results[i], and leaving this block joins every jthread, so all
        // results are complete before anything is printed.
        std::vector<std::jthread> checks;
        for (size_t i = 0; i < ports.size(); ++i)
            checks.emplace_back([&, i] {
                // Each thread makes its own opener; the clock and the port-check system are shared
                // by all of them.
                PortFactory opener;
                results[i] = CheckPort(ports[i], {opener, SystemClock(), *system});
            });
    }

    bool failed = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        // failed is updated before the JSON branch, so JSON output still ends with the fatal
        // status when any finding is a failure.
        failed = failed || AnyFailure(results[i]);
        if (request.json) {
            for (const Finding& finding : results[i])
                std::printf("%s\n", FindingJson(ports[i], finding).c_str());
            continue;
        }
        std::printf("%sCheck of %s\n", i == 0 ? "" : "\n", TerminalText(ports[i]).c_str());
        for (const Finding& finding : results[i])
            std::printf("  %s\n", FindingLine(finding).c_str());
    }
    std::fflush(stdout);
    return failed ? kExitFatal : kExitOk;
}

} // namespace klx::cli
