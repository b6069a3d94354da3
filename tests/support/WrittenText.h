#pragma once
// What a view under test wrote to a stream, read back: the tests hand the views temporary files
// (std::tmpfile) as their standard output and error.

#include <cstdio>
#include <string>

namespace klx::test {

// Everything written to f so far; f stays open, so it can be written and read again.
inline std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    return text;
}

// Everything written to f; f is closed.
inline std::string TakeWritten(std::FILE* f) {
    std::string text = ReadAll(f);
    std::fclose(f);
    return text;
}

} // namespace klx::test
