#include "app/ReachabilityProbe.h"

namespace klx {

namespace {

// The probe sends nothing, so the rate only has to be one every transport takes.
constexpr int32_t kProbeBaud = 9600;

} // namespace

bool OpeningProbe::Reachable(const std::string& port, std::stop_token stop) {
    std::error_code why;
    const std::unique_ptr<Port> opened = opener_.Open(port, kProbeBaud, std::move(stop), why);
    return opened != nullptr && !why;
}

} // namespace klx
