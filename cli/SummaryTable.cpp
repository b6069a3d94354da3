#include "cli/SummaryTable.h"

#include "app/ShownText.h"
#include "cli/TerminalShape.h"

#include <algorithm>
#include <cstdio>

namespace klx::cli {

namespace {

// The columns, by their place in a row.
constexpr size_t kPort = 0;
constexpr size_t kPlatform = 1;
constexpr size_t kPrint = 2;
constexpr size_t kBootloader = 3;
constexpr size_t kImage = 4;
constexpr size_t kStatus = 5;
constexpr size_t kRepeats = 6;
constexpr size_t kColumnCount = 8;
constexpr size_t kGap = 2;
// Left out first when the table is too wide: what the texts below can say as well.
constexpr size_t kDropOrder[] = {kPrint, kPlatform, kBootloader, kRepeats, kImage};

std::string TrimEnd(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

} // namespace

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
    std::vector<size_t> width(kColumnCount, 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], DisplayWidth(row[i]));
    std::vector<bool> kept(kColumnCount, true);
    const auto tableWidth = [&] {
        size_t sum = 0;
        for (size_t i = 0; i < kColumnCount; ++i)
            if (kept[i])
                sum += width[i] + kGap;
        return sum;
    };
    size_t textWidth = 0;
    for (const std::string& text : texts)
        textWidth = std::max(textWidth, DisplayWidth(text));

    const bool textsBeside = tableWidth() + textWidth <= kSummaryColumns;
    if (!textsBeside)
        for (const size_t c : kDropOrder)
            if (tableWidth() - kGap > kSummaryColumns)
                kept[c] = false;

    std::string table;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (size_t i = 0; i < kColumnCount; ++i) {
            if (!kept[i])
                continue;
            const std::string& cell = rows[r][i];
            // Numbers to the right, words to the left.
            const bool number = i >= kStatus;
            const std::string pad(width[i] - std::min(width[i], DisplayWidth(cell)), ' ');
            line += (number ? pad + cell : cell + pad) + "  ";
        }
        table += textsBeside ? line + texts[r] + "\n" : TrimEnd(line) + "\n";
    }
    if (textsBeside)
        return table;

    // The whole texts, one port after the other, with what the table left out.
    table += "\n";
    for (size_t r = 1; r < rows.size(); ++r) {
        table += rows[r][kPort] + ": " + texts[r] + "\n";
        std::string dropped;
        for (size_t i = 0; i < kColumnCount; ++i)
            if (!kept[i])
                dropped += (dropped.empty() ? "" : ", ") + head[i] + " " + rows[r][i];
        if (!dropped.empty())
            table += "    " + dropped + "\n";
    }
    return table;
}

} // namespace klx::cli
