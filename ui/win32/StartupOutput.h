#pragma once
// Where klx56-update answers --help, --version and a mistyped argument before any window is
// made. A program of the GUI subsystem has no console of its own: the text goes to standard
// output or error when the starter redirected them to a file or a pipe, else to the console the
// program was started from, else into a message box.

#include <string>

namespace klx::win32 {

enum class StartupStream { Output, Error };

void WriteStartupText(StartupStream stream, const std::string& text);

} // namespace klx::win32
