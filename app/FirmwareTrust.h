#pragma once
// Which firmware files a front end takes, and what it says of an image's origin: the signature
// policy made from the machine's settings and the command line, and the texts that name an
// image's fingerprint and signature.

#include "app/UserSettings.h"
#include "firmware/Catalogue.h"
#include "firmware/Signature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klx {

// The machine setting that makes unsigned firmware files refused.
inline constexpr const char* kRequireSignedKey = "requireSigned";

// Whether the machine requires signed files: "false" or "0" (or no value) does not; any other
// value does, so that a mistyped value errs on the safe side.
bool MachineRequiresSigned(const UserSettings& machine);

// The policy of a front end: the machine's key folder, plus extraKeyFiles unless the machine
// requires signed files (its own keys alone count then); signed files required when the machine
// or the user asks. The reason to refuse the request (given key files on a machine that
// requires signed files), or nothing with policy filled in.
std::optional<std::string> ChooseSignaturePolicy(bool machineRequiresSigned,
                                                 bool requireSignedAsked,
                                                 const std::vector<std::string>& extraKeyFiles,
                                                 SignaturePolicy& policy);

// "signed by key 19E93254D049D2AB: \"KLX56 V2.00 release build\"", "unsigned", or "built in"
// for an image without a signature of its own.
std::string SignatureText(const std::optional<SignatureInfo>& signature);

// The report line of the image a run sends: "Image SHA-256 <64 hex digits>, <SignatureText>".
std::string ImageReportText(const Catalogue& catalogue, int32_t slot);

} // namespace klx
