#pragma once
// Resolvers for tests: one that answers with fixed addresses, one that fails, one that hangs
// until Cancel. None of them asks a name server.

#include "link/PortError.h"
#include "link/net/Resolver.h"

#include <condition_variable>
#include <mutex>

namespace klx::test {

class FixedResolver : public Resolver {
public:
    explicit FixedResolver(std::vector<SocketAddress> addresses, std::error_code why = {})
        : addresses_(std::move(addresses)), why_(why) {}
    std::error_code Resolve(const std::string& host, uint16_t, std::stop_token,
                            std::vector<SocketAddress>& addresses) override {
        asked = host;
        addresses = addresses_;
        return why_;
    }
    std::string asked;

private:
    std::vector<SocketAddress> addresses_;
    std::error_code why_;
};

// A lookup that never completes by itself, as one waiting on a silent name server.
class HangingResolver : public Resolver {
public:
    std::error_code Resolve(const std::string&, uint16_t, std::stop_token stop,
                            std::vector<SocketAddress>&) override {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        return PortError::Cancelled;
    }
};

} // namespace klx::test
