#include "cli/Confirmation.h"

#include <algorithm>
#include <cctype>

namespace klx::cli {

std::optional<std::string> UpdateQuestion(bool format, int userLevel) {
    if (format)
        return "This update clears all measurements!\r\nDo you really continue ?";
    if (userLevel < 1)
        return "Do you save your measurements ?\r\nDo you really continue without saving ?";
    return std::nullopt;
}

bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out) {
    std::string shown = question;
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;)
        shown.replace(at, 2, "\n");
    std::fprintf(out, "%s [y/N] ", shown.c_str());
    std::fflush(out);

    std::string answer;
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
        answer += static_cast<char>(c);
    answer.erase(std::remove_if(answer.begin(), answer.end(),
                                [](unsigned char c) { return std::isspace(c); }),
                 answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

} // namespace klx::cli
