/*
 * Decides whether internal mode is on, from the user's "intern" setting, and gives the trace file
 * path only in that mode. The overloads without settings open the user's store on every call.
 */
#include "app/InternalMode.h"

#include <charconv>

namespace klx {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Whole text, blanks around it ignored, an optional sign, decimal digits.
bool ParseInteger(const std::string& text, int32_t& value) {
    // Blanks are trimmed from both ends and one leading '+' is dropped, because from_chars does
    // not take '+'. A '-' is left for from_chars. Example: "  +42 " gives 42.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    if (begin < end && text[begin] == '+')
        ++begin;
    // Empty text, blank-only text and a lone "+" fail here.
    if (begin == end)
        return false;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const auto [stop, error] = std::from_chars(first, last, value);
    // Trailing text ("42x") fails because stop is not last. A value outside int32_t fails through
    // the error code.
    return error == std::errc() && stop == last;
}

} // namespace

int32_t InternalModeAccessValue() {
    return KLX_ACCESS_VALUE;
}

bool IsInternalMode(const UserSettings& settings) {
    const std::optional<std::string> value = settings.Value("intern");
    int32_t number = 0;
    return value && ParseInteger(*value, number) && number == InternalModeAccessValue();
}

bool IsInternalMode() {
    return IsInternalMode(*OpenUserSettings());
}

std::string TraceFileSetting(const UserSettings& settings) {
    if (!IsInternalMode(settings))
        return {};
    // A missing traceFile gives an empty path.
    return settings.Value("traceFile").value_or("");
}

std::string TraceFileSetting() {
    return TraceFileSetting(*OpenUserSettings());
}

} // namespace klx
