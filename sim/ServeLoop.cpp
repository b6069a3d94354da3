/*
 * Serves every logger from one thread. Each server's Step returns the time it next wants to run.
 * The loop steps any server whose time has come or whose descriptor reported events, then sleeps
 * in one ppoll on the stop descriptor and on each descriptor the servers ask for. The sleep lasts
 * until the earliest due time, rounded up to the pacing frame. The result is the highest exit code
 * from Finish.
 */
#include "sim/ServeLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace klx::sim {

// The steady clock keeps due times unaffected by wall-clock changes.
SimMicros NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// A wait never lasts longer, so that a server whose clock moved on without telling is looked at.
constexpr SimMicros kLongestWaitMicros = 1000000;

// due is when the server's Step asked to run again; revents holds the last wait's events for its
// descriptor until Step consumes them.
struct Served {
    SimServer* server;
    SimMicros due = 0;
    short revents = 0;
    bool done = false;
};

} // namespace

int ServeAll(const std::vector<SimServer*>& servers, int stopFd) {
    std::vector<Served> served;
    served.reserve(servers.size());
    const SimMicros origin = NowMicros();
    // All servers share one origin, and due equal to origin makes the first pass step each of
    // them.
    for (SimServer* server : servers) {
        server->Start(origin);
        served.push_back({server, origin});
    }
    int status = 0;
    size_t active = served.size();
    // Skips servers already finished, so no Finish runs twice.
    auto finishAll = [&](bool stopped) {
        const SimMicros now = NowMicros();
        for (Served& s : served)
            if (!s.done) {
                status = std::max(status, s.server->Finish(now, stopped));
                s.done = true;
            }
    };
    std::vector<pollfd> fds;
    std::vector<Served*> owners; // owners[i] waits on fds[i + 1]
    for (;;) {
        const SimMicros now = NowMicros();
        for (Served& s : served) {
            // A server that is not yet due is still stepped when the wait reported events on its
            // descriptor.
            if (s.done || (s.due > now && s.revents == 0))
                continue;
            s.due = s.server->Step(now, s.revents);
            s.revents = 0;
            if (s.server->Done()) {
                status = std::max(status, s.server->Finish(now, false));
                s.done = true;
                --active;
            }
        }
        if (active == 0)
            return status;

        SimMicros wake = now + kLongestWaitMicros;
        // Slot 0 always holds the stop descriptor, so owners[i] maps to fds[i + 1]; when stopFd is
        // negative, ppoll is simply handed the array from slot 1.
        fds.assign(1, pollfd{stopFd, POLLIN, 0});
        owners.clear();
        for (Served& s : served) {
            if (s.done)
                continue;
            wake = std::min(wake, s.due);
            const pollfd waitFor = s.server->WaitFor(now);
            if (waitFor.fd >= 0) {
                fds.push_back(waitFor);
                owners.push_back(&s);
            }
        }
        const SimMicros before = NowMicros();
        // For example, with wake 2300 and before 1500, PacedWake gives 3000, so the wait is 1500
        // µs; a wake already due gives 0.
        const SimMicros waitUs = std::max<SimMicros>(0, PacedWake(wake, before) - before);
        const timespec ts{static_cast<time_t>(waitUs / 1000000),
                          static_cast<long>((waitUs % 1000000) * 1000)};
        pollfd* first = stopFd >= 0 ? fds.data() : fds.data() + 1;
        const nfds_t count = static_cast<nfds_t>(stopFd >= 0 ? fds.size() : fds.size() - 1);
        const int r = ppoll(first, count, &ts, nullptr);
        // EINTR only repeats the loop; any other failure finishes all servers and returns 1.
        if (r < 0 && errno != EINTR) {
            finishAll(false);
            return 1;
        }
        // A stop takes precedence over events seen on other descriptors in the same wait.
        if (stopFd >= 0 && (fds[0].revents & POLLIN)) {
            finishAll(true);
            return status;
        }
        for (size_t i = 0; i < owners.size(); ++i)
            owners[i]->revents = fds[i + 1].revents;
    }
}

} // namespace klx::sim
