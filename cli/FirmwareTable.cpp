#include "cli/FirmwareTable.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace klx::cli {

namespace {

using Row = std::array<std::string, 6>;

Row FirmwareRow(const TBl3FileHeader& h) {
    char version[32], bl[32];
    std::snprintf(version, sizeof version, "%d.%.2d", h.klx_verH, h.klx_verL);
    std::snprintf(bl, sizeof bl, "%d.%d", h.klx_bl, h.klx_bl_ver);
    return {GetClassName(h.klx_class), version,    GetPlatformName(h.klx_platform),
            GetPrintName(h.klx_print), h.klx_date, bl};
}

} // namespace

std::string FirmwareOverviewTable() {
    std::vector<Row> rows = {{"Firmware", "Version", "Platform", "Print", "Date", "BL"}};
    if (SelectedFirmware == 0)
        rows.push_back(FirmwareRow(GetFirmwareHeader(0)));
    for (int32_t slot = BuiltInFirmwareCount(); slot >= 1; --slot)
        rows.push_back(FirmwareRow(GetFirmwareHeader(slot)));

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
