#pragma once
// The objects of klx56-cli --json, one per line (JSON Lines), and of the run log; the schema is in
// docs/json-output.md.

#include "app/RunRecord.h"
#include "link/Notifications.h"

#include <optional>
#include <string>

namespace klx {

// text as a JSON string, quotes included; broken UTF-8 sequences become U+FFFD.
std::string JsonString(const std::string& text);

// {"event":"progress","port":…,"percent":…}
std::string ProgressJson(const std::string& port, int32_t percent);
// {"event":"identity",…} for the notifications that tell what the logger is (class, version,
// platform, print, info, update class, candidate image); nothing for the others.
std::optional<std::string> IdentityJson(const std::string& port, const Notification& n,
                                        const std::string& text);
// {"state":"signed","keyId":…,"trustedComment":…}, {"state":"unsigned"}, or null for an image
// without a signature of its own (a built-in one, or none chosen).
std::string SignatureJson(const std::optional<SignatureInfo>& signature);
// {"event":"result",…}
std::string ResultJson(const RunRecord& record);
// {"event":"retry",…}: a station tries a logger again in pauseSeconds; failed is the record of
// the try before.
std::string RetryJson(const RunRecord& failed, int32_t nextTry, int32_t tries,
                      int32_t pauseSeconds);
// {"event":"tally",…}: the end of a station's day.
std::string TallyJson(int32_t updated, int32_t failed, int32_t cancelled);

} // namespace klx
