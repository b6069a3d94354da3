#pragma once
// The confirmation question of the Update button, asked on a terminal.

#include <cstdio>
#include <optional>
#include <string>

namespace klx::cli {

// The question the Update button asks for these settings, or nothing when it asks none: the
// format warning whenever the format is on, else the save question for a normal user.
std::optional<std::string> UpdateQuestion(bool format, int userLevel);

// Shows the question (its line break as on a terminal) on out and reads one answer line from
// in; only an answer of yes (y or yes, any case) proceeds.
bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out);

} // namespace klx::cli
