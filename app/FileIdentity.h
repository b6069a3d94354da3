#pragma once
// Whether two paths name one file, whatever links lie between them (per operating system).

#include <string>

namespace klx {

// True when both paths can be examined and lead to the same file: a symbolic link and a hard
// link to it included. A path that does not exist (yet) names no file another one could be.
bool SameFile(const std::string& first, const std::string& second);

} // namespace klx
