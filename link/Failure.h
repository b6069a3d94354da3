#pragma once
// Failure codes of a run and the exception that carries them inside the run's thread.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace klx {

// Only the code crosses to the front end; the message stays with the run (traces, tests).
enum FailureCode : int32_t {
    FAIL_PORT_OPEN = 10,           // port cannot be opened and configured
    FAIL_PORT_IO = 11,             // a port call failed; message names it
    FAIL_CANCELLED = 20,           // Cancel seen before a try
    FAIL_COMMUNICATION = 30,       // no valid answer after five tries
    FAIL_NO_UPDATE = 40,           // other model, or no bootloader entered
    FAIL_LAST_LINE = 42,           // image does not end with ":00000001FF"
    FAIL_CONVERSION = 43,          // an image line does not decode
    FAIL_PROGRAMMING = 44,         // echo of a programmed record differs
    FAIL_CLASS_AFTER_RESTART = 45, // logger reports another class after the restart
    FAIL_BOOTLOADER_ANSWER = 46,   // bootloader query without a valid answer
    FAIL_NO_MATCH = 47,            // no firmware image matches the logger
    FAIL_FORMAT = 60,              // measurement-memory format did not complete
    FAIL_READ_INFO_ONLY = 70,      // read-info-only run stopped after the choice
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
