#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "cli/TerminalShape.h"

#include <cstdlib>
#include <cstring>
#include <io.h>

namespace klx::cli {

TerminalShape SystemTerminalShape(std::FILE* stream) {
    TerminalShape shape;
    const char* term = std::getenv("TERM");
    shape.dumb = term && std::strcmp(term, "dumb") == 0;
    const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    // The console tells no resize on its own: its window is asked at every redraw.
    shape.columns = [console]() -> int32_t {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!::GetConsoleScreenBufferInfo(console, &info))
            return 0;
        return info.srWindow.Right - info.srWindow.Left + 1;
    };
    return shape;
}

} // namespace klx::cli
