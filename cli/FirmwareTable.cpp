#include "cli/FirmwareTable.h"

#include "app/ShownText.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"

#include <algorithm>
#include <array>
#include <vector>

namespace klx::cli {

namespace {

using Row = std::array<std::string, 6>;

Row FirmwareRow(const FirmwareHeader& h) {
    return {ClassName(h.loggerClass), ImageVersionText(h), PlatformName(h.platform),
            PrintName(h.print),
            // The date is the file's own text, shown as a terminal can take it.
            TerminalText(h.date), ImageBootloaderText(h)};
}

} // namespace

std::string FirmwareOverviewTable(const Catalogue& catalogue, bool loadedFileFirst) {
    std::vector<Row> rows = {{"Firmware", "Version", "Platform", "Print", "Date", "BL"}};
    if (loadedFileFirst)
        rows.push_back(FirmwareRow(catalogue.Header(0)));
    for (int32_t slot = Catalogue::BuiltInCount(); slot >= 1; --slot)
        rows.push_back(FirmwareRow(catalogue.Header(slot)));

    std::array<size_t, 6> width{};
    for (const Row& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());

    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size())
                line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        table += line + "\n";
    }
    return table;
}

} // namespace klx::cli
