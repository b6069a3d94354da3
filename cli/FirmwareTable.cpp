/*
 * Builds the firmware overview as a text table of plain columns. Each catalogue slot becomes a row
 * of display-ready strings, and the header row fixes the column count. Every column is padded to
 * its widest cell, measured by display width rather than bytes, with two spaces between columns.
 */
#include "cli/FirmwareTable.h"

#include "app/FirmwareTrust.h"
#include "app/ShownText.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"

#include <algorithm>
#include <array>
#include <vector>

namespace klx::cli {

namespace {

using Row = std::vector<std::string>;

// The cells follow the header's order; with fingerprints, the digest and the signature text are
// appended as the last two cells.
Row FirmwareRow(const Catalogue& catalogue, int32_t slot, bool fingerprints) {
    const FirmwareHeader h = catalogue.Header(slot);
    Row row = {ClassName(h.loggerClass), ImageVersionText(h), PlatformName(h.platform),
               PrintName(h.print),
               // The date is the file's own text, shown as a terminal can take it.
               TerminalText(h.date), ImageBootloaderText(h)};
    if (fingerprints) {
        row.push_back(catalogue.Sha256(slot));
        // The signature's trusted comment is the signer's text.
        row.push_back(TerminalText(SignatureText(catalogue.Signature(slot))));
    }
    return row;
}

} // namespace

std::string FirmwareOverviewTable(const Catalogue& catalogue, bool loadedFileFirst,
                                  bool fingerprints) {
    std::vector<Row> rows = {{"Firmware", "Version", "Platform", "Print", "Date", "BL"}};
    if (fingerprints) {
        rows.front().push_back("SHA-256");
        rows.front().push_back("Signature");
    }
    if (loadedFileFirst)
        rows.push_back(FirmwareRow(catalogue, 0, fingerprints));
    // Built-in slots run from the highest number down to 1; slot 0, the loaded file, appears only
    // when loadedFileFirst asks for it.
    for (int32_t slot = Catalogue::BuiltInCount(); slot >= 1; --slot)
        rows.push_back(FirmwareRow(catalogue, slot, fingerprints));

    // Widths are taken over every row, the header included, so a column is never narrower than its
    // title.
    std::vector<size_t> width(rows.front().size());
    for (const Row& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], DisplayWidth(row[c]));

    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The last cell gets no padding, so lines carry no trailing spaces; a cell 3 wide in a
            // column 7 wide is followed by 7 - 3 + 2 = 6 spaces.
            if (c + 1 < row.size())
                line += std::string(width[c] - DisplayWidth(row[c]) + 2, ' ');
        }
        table += line + "\n";
    }
    return table;
}

} // namespace klx::cli
