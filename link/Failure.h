#pragma once
// Failure codes of a run and the exception that carries them inside the run's thread.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace klx {

// Only the code crosses to the front end; the message stays with the run (traces, tests).
enum FailureCode : int32_t {
    FailureCode::PortOpen = 10,           // port cannot be opened and configured
    FailureCode::PortIo = 11,             // a port call failed; message names it
    FailureCode::Cancelled = 20,           // Cancel seen before a try
    FailureCode::Communication = 30,       // no valid answer after five tries
    FailureCode::NoUpdate = 40,           // other model, or no bootloader entered
    FailureCode::LastLine = 42,           // image does not end with ":00000001FF"
    FailureCode::Conversion = 43,          // an image line does not decode
    FailureCode::Programming = 44,         // echo of a programmed record differs
    FailureCode::ClassAfterRestart = 45, // logger reports another class after the restart
    FailureCode::BootloaderAnswer = 46,   // bootloader query without a valid answer
    FailureCode::NoMatch = 47,            // no firmware image matches the logger
    FailureCode::Format = 60,              // measurement-memory format did not complete
    FailureCode::ReadInfoOnly = 70,      // read-info-only run stopped after the choice
};

class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(int32_t failure) : std::runtime_error(std::string()), code(failure) {}
    RunFailure(int32_t failure, const std::string& message)
        : std::runtime_error(message), code(failure) {}
    RunFailure(int32_t failure, const char* message) : std::runtime_error(message), code(failure) {}

    int32_t code;
};

} // namespace klx
