#pragma once
// Reads a whole firmware file from disk with the checks that keep absurd input out.

#include <cstddef>
#include <string>

namespace klx {

// No real firmware file comes near this; anything larger is refused rather than loaded.
inline constexpr size_t kMaxFirmwareFileSize = 64u * 1024u * 1024u;

// The bytes of the regular file fileName; raises FileReadError with the reason, without the
// file's name (missing, not readable, a directory or other non-regular file, too large, a read
// failure).
std::string ReadFileText(const std::string& fileName);

} // namespace klx
