#include "firmware/Signature.h"

namespace klx {

std::string MachineTrustedKeyFolder() {
    return "/etc/klx56/trusted-keys";
}

} // namespace klx
