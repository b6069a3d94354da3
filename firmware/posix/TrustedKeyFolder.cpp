// A file of its own, so that a test program can link another folder in its place.

#include "firmware/Signature.h"

#ifndef KLX_MACHINE_KEY_DIR
#define KLX_MACHINE_KEY_DIR "/etc/klx56/trusted-keys"
#endif

namespace klx {

// Set when the program is built; no environment variable moves it.
std::string MachineTrustedKeyFolder() {
    return KLX_MACHINE_KEY_DIR;
}

} // namespace klx
