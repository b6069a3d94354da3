/*
 * Reads the logger's class and version words from its identity reply, either through the link's
 * retried command or through one try.
 */
#include "bootloader/Identity.h"

#include "protocol/Commands.h"
#include "protocol/HexRecord.h"

namespace klx {

LoggerIdentity DecodeIdentity(const Frame& reply) {
    // Bytes 2 and 3 give the class, 4 and 5 the version, high byte first.
    return {MakeWord(reply[2], reply[3]), MakeWord(reply[4], reply[5])};
}

LoggerIdentity QueryIdentity(Link& link) {
    return DecodeIdentity(link.Command(kCmdIdentity));
}

std::optional<LoggerIdentity> TryIdentity(Link& link) {
    if (auto reply = link.TryFrame(MakeCommandFrame(kCmdIdentity), true))
        return DecodeIdentity(*reply);
    return std::nullopt;
}

} // namespace klx
