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

// What the machine's settings say of signed files. It stands for a bool (whether signed files
// are required) where no more is asked; unreadable carries why the settings could not be read,
// and then signed files count as required.
struct MachineSigning {
    bool required = false;
    std::string unreadable;
    MachineSigning(bool requiredByMachine = false) : required(requiredByMachine) {}
    operator bool() const { return required; }
};

// Whether the value of requireSigned turns the requirement on. The value is the text the
// settings reader gives (QSettings' rules: blanks around an unquoted value dropped, quotes
// removed); exactly "false" or "0" does not; any other value, an empty one too, does, so that a
// mistyped value errs on the safe side.
bool RequireSignedValueIsSet(const std::string& value);

// The machine's requirement: set by its requireSigned value (RequireSignedValueIsSet); settings
// that cannot be read fail closed (required, with the reason).
MachineSigning MachineRequiresSigned(const UserSettings& machine);

// The policy of a front end: the machine's key folder, plus extraKeyFiles unless the machine
// requires signed files (its own keys alone count then); signed files required when the machine
// or the user asks. The reason to refuse the request (the machine's settings cannot be read,
// or key files given on a machine that requires signed files), or nothing. policy is filled in
// either way, refused requests with the strict policy, so that a caller that goes on anyway
// still fails closed.
std::optional<std::string> ChooseSignaturePolicy(const MachineSigning& machine,
                                                 bool requireSignedAsked,
                                                 const std::vector<std::string>& extraKeyFiles,
                                                 SignaturePolicy& policy);

// "signed by key 19E93254D049D2AB: \"KLX56 V2.00 release build\"", "unsigned", or "built in"
// for an image without a signature of its own.
std::string SignatureText(const std::optional<SignatureInfo>& signature);

// The report line of the image a run sends: "Image SHA-256 <64 hex digits>, <SignatureText>".
std::string ImageReportText(const Catalogue& catalogue, int32_t slot);

} // namespace klx
