/*
 * Ignores SIGXFSZ, so a write past the file size limit fails with EFBIG instead of ending the
 * process.
 */
#include "app/FileSizeSignal.h"

#include <csignal>

namespace klx {

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace klx
