#pragma once
// The one shape of this program's error categories: a name, the text of each code and the
// portable condition it compares equal to. Each set of reasons (the ports', the network's, the
// resolver's, the system's on Windows) gives these three and nothing else.

#include <optional>
#include <string>
#include <system_error>

namespace klx {

class ErrorCategory final : public std::error_category {
public:
    using Text = std::string (*)(int code);
    // The portable condition of a code; nothing when only its own text says what it is.
    using Condition = std::optional<std::errc> (*)(int code);

    constexpr ErrorCategory(const char* name, Text text, Condition condition)
        : name_(name), text_(text), condition_(condition) {}

    const char* name() const noexcept override { return name_; }
    std::string message(int code) const override { return text_(code); }
    std::error_condition default_error_condition(int code) const noexcept override {
        if (const std::optional<std::errc> portable = condition_(code))
            return *portable;
        return {code, *this};
    }

private:
    const char* name_;
    Text text_;
    Condition condition_;
};

} // namespace klx
