#pragma once
// Failure codes of a run and the exception that carries them inside the worker.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace klx {

// Value of EKlx::iException. Only the code crosses to the window; the message stays in the worker.
enum FailureCode : int32_t {
    FAIL_PORT_OPEN = 10,           // port cannot be opened and configured
    FAIL_PORT_IO = 11,             // a port call failed; message names it
    FAIL_CANCELLED = 20,           // CancelRequested seen before a try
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

class EKlx : public std::runtime_error {
public:
    explicit EKlx(int32_t code) : std::runtime_error(std::string()), iException(code) {}
    EKlx(int32_t code, const std::string& sMsg) : std::runtime_error(sMsg), iException(code) {}
    EKlx(int32_t code, const char* sMsg) : std::runtime_error(sMsg), iException(code) {}
    EKlx(int32_t code, int32_t iInfo)
        : std::runtime_error(std::to_string(iInfo)), iException(code) {}

    int32_t iException;
};

} // namespace klx
