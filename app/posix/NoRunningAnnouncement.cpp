#include "app/RunningAnnouncement.h"

// A POSIX system replaces a running program's file by a new one and keeps the old one for the
// process that has it open: a package upgrade has nothing to wait for.

namespace klx {

RunningAnnouncement::RunningAnnouncement() = default;
RunningAnnouncement::~RunningAnnouncement() = default;

} // namespace klx
