/*
 * Gives the command line the width of a POSIX terminal and tells whether TERM names a dumb one.
 * The SIGWINCH handler only marks the width stale, and the columns function asks the terminal
 * again just then, otherwise answering with the width it last got.
 */
#include "cli/TerminalShape.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace klx::cli {

namespace {

// Set when the terminal window has been resized; the next redraw asks for the width again.
std::atomic<bool> resized{true};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnResize(int) {
    resized = true;
}

// Zero when the stream is no terminal or the ioctl fails.
int32_t AskColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

} // namespace

TerminalShape SystemTerminalShape(std::FILE* stream) {
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, nullptr);
    // Stale at first, so the first redraw asks even after an earlier shape cleared the flag.
    resized = true;

    TerminalShape shape;
    const char* term = std::getenv("TERM");
    shape.dumb = term && std::strcmp(term, "dumb") == 0;
    const int fd = ::fileno(stream);
    // Shared, so every copy of the function keeps the same remembered width.
    auto known = std::make_shared<int32_t>(0);
    shape.columns = [fd, known] {
        if (resized.exchange(false))
            *known = AskColumns(fd);
        return *known;
    };
    return shape;
}

} // namespace klx::cli
