#include "cli/SummaryTable.h"

#include "app/ShownText.h"

#include <algorithm>
#include <cstdio>

namespace klx::cli {

std::string SummaryTable(const std::vector<RunRecord>& records) {
    const std::vector<std::string> head = {"port",  "platform", "print",   "bootloader",
                                           "image", "status",   "repeats", "seconds"};
    std::vector<std::vector<std::string>> rows = {head};
    std::vector<std::string> texts = {"outcome"};
    for (const RunRecord& r : records) {
        char seconds[16];
        std::snprintf(seconds, sizeof seconds, "%.1f", r.seconds);
        // The port's name and the image's date come from outside; the table goes to a terminal.
        rows.push_back({TerminalText(r.port), PlatformText(r), PrintText(r), BootloaderText(r),
                        TerminalText(ImageText(r)), std::to_string(r.exitStatus),
                        std::to_string(r.repeats), seconds});
        texts.push_back(TerminalText(r.reason.empty() ? r.text : r.text + " (" + r.reason + ")"));
    }
    std::vector<size_t> width(head.size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    std::string table;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (size_t i = 0; i < rows[r].size(); ++i) {
            std::string cell = rows[r][i];
            // Numbers to the right, words to the left.
            const bool number = i >= 5;
            const std::string pad(width[i] - cell.size(), ' ');
            line += (number ? pad + cell : cell + pad) + "  ";
        }
        table += line + texts[r] + "\n";
    }
    return table;
}

} // namespace klx::cli
