#pragma once
// The confirmation question of the Update button, asked on a terminal.

#include "app/Questions.h"

#include <cstdio>
#include <string>

namespace klx::cli {

// Shows the question (its line break as on a terminal) on out and reads one answer line from
// in; only an answer of yes (y or yes, any case) proceeds.
bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out);

} // namespace klx::cli
