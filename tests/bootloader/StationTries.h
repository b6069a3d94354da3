#pragma once
// What one try of a station's logger meets, as the station tests script it: a port that is not
// ready, a logger that is silent, one that answers, one that falls silent once programming began,
// one pulled out at its first write. Each try gets a port opener of its own.

#include "tests/bootloader/UpdateFixture.h"

#include <memory>

namespace klx::test {

enum class Try {
    PortNotReady,           // the device node cannot be opened yet (10)
    Silent,                 // the port opens, the logger does not answer (30)
    Answers,                // a whole update
    SilentWhileProgramming, // stops answering once the first record was sent
    IoError,                // the first write fails: the logger was pulled out (11)
    PortHeld,               // another program has the port open (10, busy)
};

// A modelled logger behind a port of its own, waiting in its bootloader.
class ModelledLogger : public PortOpener {
public:
    explicit ModelledLogger(bool silentWhileProgramming) {
        model_.inBootloader = true;
        if (silentWhileProgramming)
            model_.echo = [](int, const std::string&) { return std::string(); };
    }
    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        return port_.Open(name, baud, std::move(stop), why);
    }

private:
    LoggerModel model_;
    LoggerPort port_{model_, nullptr};
};

inline std::unique_ptr<PortOpener> OpenerFor(Try t) {
    switch (t) {
    case Try::PortNotReady: {
        auto io = std::make_unique<ScriptedPortIo>();
        io->FailOpen();
        return io;
    }
    case Try::PortHeld: {
        auto io = std::make_unique<ScriptedPortIo>();
        io->FailOpen(std::make_error_code(std::errc::device_or_resource_busy));
        return io;
    }
    case Try::Silent:
        return std::make_unique<ScriptedPortIo>();
    case Try::Answers:
        return std::make_unique<ModelledLogger>(false);
    case Try::SilentWhileProgramming:
        return std::make_unique<ModelledLogger>(true);
    case Try::IoError: {
        auto io = std::make_unique<ScriptedPortIo>();
        io->FailCall(PortCall::Write, 1);
        return io;
    }
    }
    return nullptr;
}

} // namespace klx::test
