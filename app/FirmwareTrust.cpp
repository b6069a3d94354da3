/*
 * Turns the machine's settings and the command line into a signature policy, and formats what a
 * report says of an image's origin. MachineRequiresSigned reads the machine's store, and its
 * MachineSigning goes into ChooseSignaturePolicy. That function fills the policy before it looks
 * for a reason to refuse, so the policy is set on every return.
 */
#include "app/FirmwareTrust.h"

namespace klx {

bool RequireSignedValueIsSet(const std::string& value) {
    return value != "false" && value != "0";
}

MachineSigning MachineRequiresSigned(const UserSettings& machine) {
    MachineSigning signing;
    // An unreadable store is checked before any value is read. It makes signing required and keeps
    // the reason, so the result fails closed.
    if (std::optional<std::string> problem = machine.Problem()) {
        signing.required = true;
        signing.unreadable = std::move(*problem);
        return signing;
    }
    const std::optional<std::string> value = machine.Value(kRequireSignedKey);
    // A missing value leaves the requirement off. A present value goes through
    // RequireSignedValueIsSet: "no" requires signed files, while "0" does not.
    signing.required = value && RequireSignedValueIsSet(*value);
    return signing;
}

std::optional<std::string> ChooseSignaturePolicy(const MachineSigning& machine,
                                                 bool requireSignedAsked,
                                                 const std::vector<std::string>& extraKeyFiles,
                                                 SignaturePolicy& policy) {
    // The machine folder and requireSigned are set before either refusal. A refused request
    // therefore still leaves the strict policy: the machine's keys only, with no extra key files.
    policy = {};
    policy.keys.folders = {MachineTrustedKeyFolder()};
    policy.requireSigned = machine.required || requireSignedAsked;
    if (!machine.unreadable.empty())
        return "the machine's settings " + machine.unreadable +
               ", so whether it requires signed firmware files (setting " + kRequireSignedKey +
               ") is not known";
    if (machine.required && !extraKeyFiles.empty())
        return std::string("--trusted-key is not taken: this machine requires signed firmware "
                           "files (setting ") +
               kRequireSignedKey + "), and only the keys in " + MachineTrustedKeyFolder() +
               " count";
    // Extra key files are taken only after both refusals have been passed.
    policy.keys.files = extraKeyFiles;
    return std::nullopt;
}

std::string SignatureText(const std::optional<SignatureInfo>& signature) {
    if (!signature)
        return "built in";
    if (signature->state == SignatureState::Unsigned)
        return "unsigned";
    return "signed by key " + signature->keyId + ": \"" + signature->trustedComment + "\"";
}

std::string ImageReportText(const Catalogue& catalogue, int32_t slot) {
    return "Image SHA-256 " + catalogue.Sha256(slot) + ", " +
           SignatureText(catalogue.Signature(slot));
}

} // namespace klx
