#pragma once
// Failure codes of a run and the exception that carries them inside the run's thread.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace klx {

// Only the code crosses to the front end; the message stays with the run (traces, tests).
enum class FailureCode : int32_t {
    PortOpen = 10,          // port cannot be opened and configured
    PortIo = 11,            // a port call failed; message names it
    Cancelled = 20,         // Cancel seen before a try
    Communication = 30,     // no valid answer after five tries
    NoUpdate = 40,          // other model, or no bootloader entered
    LastLine = 42,          // image does not end with ":00000001FF"
    Conversion = 43,        // an image line does not decode
    Programming = 44,       // echo of a programmed record differs
    ClassAfterRestart = 45, // logger reports another class after the restart
    BootloaderAnswer = 46,  // bootloader query without a valid answer
    NoMatch = 47,           // no firmware image matches the logger
    Format = 60,            // measurement-memory format did not complete
    ReadInfoOnly = 70,      // read-info-only run stopped after the choice
};

// The number a code stands for in exit statuses, the JSON output and a failure notification.
constexpr int32_t ToInt(FailureCode code) {
    return static_cast<int32_t>(code);
}

// A failure notification's value as a failure code. The value may be 0 (an unexpected fault) or
// a number that names no code (a fuzz input); it is kept as it came, so texts and exit statuses
// can still tell it apart.
constexpr FailureCode FailureOf(int32_t value) {
    return static_cast<FailureCode>(value);
}

class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(FailureCode failure) : std::runtime_error(std::string()), code(failure) {}
    RunFailure(FailureCode failure, const std::string& message)
        : std::runtime_error(message), code(failure) {}
    RunFailure(FailureCode failure, const char* message)
        : std::runtime_error(message), code(failure) {}

    FailureCode code;
};

} // namespace klx
