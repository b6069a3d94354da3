/*
 * Builds the one-line JSON objects for progress, identity, result, retry and tally events by
 * string concatenation. Every text value passes through JsonString, which makes it valid UTF-8 and
 * escapes it. Optional members become null when absent or empty. The slot member is added only
 * when the record has a slot.
 */
#include "app/JsonLines.h"

#include "app/ShownText.h"
#include "firmware/DeviceTables.h"
#include "protocol/VersionText.h"

#include <cstdio>

namespace klx {

namespace {

std::string Number(double value) {
    char text[32];
    // Always three decimals; 2.5 becomes "2.500".
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string StringOrNull(const std::optional<std::string>& text) {
    return text ? JsonString(*text) : "null";
}

template <typename T> std::string NumberOrNull(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

// Only the notifications that identify the logger have a name here. The others give nullptr, and
// IdentityJson then emits no event.
const char* IdentityName(NotifyCode code) {
    switch (code) {
    case NotifyCode::Class:
        return "class";
    case NotifyCode::Version:
        return "version";
    case NotifyCode::Platform:
        return "platform";
    case NotifyCode::Print:
        return "print";
    case NotifyCode::Info:
        return "info";
    case NotifyCode::UpdateClass:
        return "update-class";
    case NotifyCode::Candidate:
        return "candidate";
    default:
        return nullptr;
    }
}

} // namespace

std::string SignatureJson(const std::optional<SignatureInfo>& signature) {
    if (!signature)
        return "null";
    // An unsigned image carries no key or comment, so only its state is written.
    if (signature->state == SignatureState::Unsigned)
        return "{\"state\":\"unsigned\"}";
    return "{\"state\":\"signed\",\"keyId\":" + JsonString(signature->keyId) +
           ",\"trustedComment\":" + JsonString(signature->trustedComment) + "}";
}

std::string JsonString(const std::string& text) {
    // A strict reader takes UTF-8 only (RFC 8259), and a file's date or a port name may be in
    // another encoding: what is not UTF-8 becomes U+FFFD rather than breaking the line. JSON
    // Lines are read on terminals too, so DEL and the C1 controls (U+0080 to U+009F, which some
    // terminals obey even in UTF-8) are escaped beside the C0 ones that JSON requires.
    const std::string valid = ValidUtf8(text);
    std::string out = "\"";
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        // next is the following byte, or 0 at the end. It is needed to recognise a C1 control,
        // which UTF-8 encodes as two bytes.
        const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1]) : 0;
        unsigned escape = 0x100; // none
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            if (c < 0x20 || c == 0x7F)
                escape = c;
            else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
                escape = next;
                ++i;
            }
        }
        if (escape != 0x100) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", escape);
            out += escaped;
        } else {
            // Every other byte is copied unchanged, including each byte of a valid multi-byte
            // sequence.
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// ,"slot":{…} for a station's result; nothing elsewhere, where a port has no slot.
std::string SlotMember(const RunRecord& r) {
    // Without a slot nothing is added, so the closing brace follows the last member directly.
    if (!r.slot)
        return {};
    return ",\"slot\":{\"name\":" + StringOrNull(r.slot->name) +
           ",\"position\":" + StringOrNull(r.slot->position) + "}";
}

} // namespace

std::string ProgressJson(const std::string& port, int32_t percent) {
    return "{\"event\":\"progress\",\"port\":" + JsonString(port) +
           ",\"percent\":" + std::to_string(percent) + "}";
}

std::optional<std::string> IdentityJson(const std::string& port, const Notification& n,
                                        const std::string& text) {
    const char* what = IdentityName(n.code);
    // A notification that does not identify the logger produces no line at all.
    if (!what)
        return std::nullopt;
    return "{\"event\":\"identity\",\"port\":" + JsonString(port) + ",\"what\":\"" + what +
           "\",\"value\":" + std::to_string(n.value) + ",\"text\":" + JsonString(text) + "}";
}

std::string ResultJson(const RunRecord& r) {
    std::string image = "null";
    if (r.image) {
        image = "{\"version\":" + JsonString(ImageVersionText(*r.image)) + ",\"date\":" +
                (r.image->date.empty() ? std::string("null") : JsonString(r.image->date)) + "}";
    }
    std::string bootloader = "null";
    if (r.bootloaderClass) {
        // Whenever bootloaderClass is set, bootloaderVersion is dereferenced too, so a record must
        // set both together.
        bootloader = "{\"class\":" + std::to_string(*r.bootloaderClass) +
                     ",\"name\":" + JsonString(ClassName(*r.bootloaderClass)) +
                     ",\"version\":" + JsonString(VersionWordText(*r.bootloaderVersion)) + "}";
    }
    // Member order is fixed. reason and imageSha256 become null when empty, and confirmedVersion
    // becomes null when absent. seconds is the run's duration, with three decimals.
    return "{\"event\":\"result\",\"port\":" + JsonString(r.port) +
           ",\"code\":" + std::to_string(r.exitStatus) + ",\"text\":" + JsonString(r.text) +
           ",\"reason\":" + (r.reason.empty() ? std::string("null") : JsonString(r.reason)) +
           ",\"platform\":" + NumberOrNull(r.platform) + ",\"print\":" + NumberOrNull(r.print) +
           ",\"bootloader\":" + bootloader + ",\"image\":" + image + ",\"imageSha256\":" +
           (r.imageSha256.empty() ? std::string("null") : JsonString(r.imageSha256)) +
           ",\"signature\":" + SignatureJson(r.signature) + ",\"confirmedVersion\":" +
           (r.confirmedVersion ? JsonString(FirmwareVersionWordText(*r.confirmedVersion))
                               : std::string("null")) +
           ",\"records\":" + std::to_string(r.records) +
           ",\"repeats\":" + std::to_string(r.repeats) + ",\"seconds\":" + Number(r.seconds) +
           SlotMember(r) + "}";
}

std::string RetryJson(const RunRecord& r, int32_t nextTry, int32_t tries, int32_t pauseSeconds) {
    // Here seconds is the pause before the next try, in whole seconds, not a run's duration as in
    // ResultJson. The slot member follows as in a result.
    return "{\"event\":\"retry\",\"port\":" + JsonString(r.port) +
           ",\"code\":" + std::to_string(r.exitStatus) + ",\"text\":" + JsonString(r.text) +
           ",\"reason\":" + (r.reason.empty() ? std::string("null") : JsonString(r.reason)) +
           ",\"try\":" + std::to_string(nextTry) + ",\"tries\":" + std::to_string(tries) +
           ",\"seconds\":" + std::to_string(pauseSeconds) + SlotMember(r) + "}";
}

std::string TallyJson(int32_t updated, int32_t failed, int32_t cancelled) {
    return "{\"event\":\"tally\",\"updated\":" + std::to_string(updated) +
           ",\"failed\":" + std::to_string(failed) + ",\"cancelled\":" + std::to_string(cancelled) +
           "}";
}

} // namespace klx
