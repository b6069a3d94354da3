#include "app/FirmwareTrust.h"

namespace klx {

bool MachineRequiresSigned(const UserSettings& machine) {
    const std::optional<std::string> value = machine.Value(kRequireSignedKey);
    return value && *value != "false" && *value != "0";
}

std::optional<std::string> ChooseSignaturePolicy(bool machineRequiresSigned,
                                                 bool requireSignedAsked,
                                                 const std::vector<std::string>& extraKeyFiles,
                                                 SignaturePolicy& policy) {
    if (machineRequiresSigned && !extraKeyFiles.empty())
        return std::string("--trusted-key is not taken: this machine requires signed firmware "
                           "files (setting ") +
               kRequireSignedKey + "), and only the keys in " + MachineTrustedKeyFolder() +
               " count";
    policy = {};
    policy.keys.folders = {MachineTrustedKeyFolder()};
    policy.keys.files = extraKeyFiles;
    policy.requireSigned = machineRequiresSigned || requireSignedAsked;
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
