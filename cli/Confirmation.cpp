/*
 * Asks for the update's confirmation on a terminal, and builds the question that first lists the
 * ports an --all update found. AskYesNo strips carriage returns, prints the question with a [y/N]
 * hint and reads one line. It then removes every whitespace character and lowers the case, so only
 * y or yes proceeds.
 */
#include "cli/Confirmation.h"

#include "app/ShownText.h"

#include <algorithm>
#include <cctype>

namespace klx::cli {

bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out) {
    // The carriage return of the window's texts has no place on a terminal.
    std::string shown;
    for (char c : question)
        if (c != '\r')
            shown += c;
    std::fprintf(out, "%s [y/N] ", shown.c_str());
    std::fflush(out);

    std::string answer;
    // Reading stops at the newline or at end of input, so a closed input gives an empty answer,
    // which counts as no.
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
        answer += static_cast<char>(c);
    // All whitespace is removed, not just at the ends, so " Y e s " still counts as yes.
    answer.erase(std::remove_if(answer.begin(), answer.end(),
                                [](unsigned char c) { return std::isspace(c); }),
                 answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

std::string QuestionWithPorts(const std::string& question, const std::vector<std::string>& ports) {
    // One port gives the singular heading; with three ports it reads "The update goes to these 3
    // ports:".
    std::string text = ports.size() == 1
                           ? "The update goes to this port:"
                           : "The update goes to these " + std::to_string(ports.size()) + " ports:";
    for (const std::string& port : ports)
        text += "\n  " + TerminalText(port);
    return text + "\n" + question;
}

} // namespace klx::cli
