#pragma once
// Winsock is started per use and counted by the system: whatever calls it (a lookup, a
// connection) holds one of these while it lives, and none depends on another's start-up.

#include <system_error>

namespace klx {

class WinsockUse {
public:
    WinsockUse();
    ~WinsockUse();
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    // Why Winsock could not be started; clear when it is up.
    std::error_code Error() const { return error_; }

private:
    std::error_code error_;
};

} // namespace klx
