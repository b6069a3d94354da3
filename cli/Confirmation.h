#pragma once
// The confirmation question of the Update button, asked on a terminal.

#include "app/Questions.h"

#include <cstdio>
#include <string>
#include <vector>

namespace klx::cli {

// Shows the question (its line break as on a terminal) on out and reads one answer line from
// in; only an answer of yes (y or yes, any case) proceeds.
bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out);

// The question of an update on ports it found itself (--all), preceded by those ports, each shown
// through the terminal-text rule: the adapter's IDs are shared by other instruments, whose
// ports must be seen before anything is sent to them.
std::string QuestionWithPorts(const std::string& question, const std::vector<std::string>& ports);

} // namespace klx::cli
