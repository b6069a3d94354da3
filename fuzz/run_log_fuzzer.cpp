// Any bytes as a run log through the day's tally: the reader must never read outside a line, hold
// more than one line beside its rows, or give another tally when the log comes in other pieces;
// everything it keeps from the log reaches the terminal only as shown text.

#include "app/RunLog.h"
#include "app/ShownText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool SameTally(const klx::RunLogTally& a, const klx::RunLogTally& b) {
    if (a.rows.size() != b.rows.size() || a.unreadCount != b.unreadCount ||
        a.otherDays != b.otherDays)
        return false;
    for (size_t i = 0; i < a.rows.size(); ++i) {
        const klx::RunLogTally::Row& x = a.rows[i];
        const klx::RunLogTally::Row& y = b.rows[i];
        if (x.station != y.station || x.image != y.image || x.code != y.code || x.text != y.text ||
            x.runs != y.runs)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces the log comes in.
    const size_t piece = 1 + data[0] % 64;
    const std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);

    const klx::RunLogTally whole = klx::TallyRunLog(std::string(log), "2026-12-17");
    if (whole.unread.size() != whole.unreadCount)
        __builtin_trap();

    klx::RunLogTallier tallier("2026-12-17", {});
    for (size_t at = 0; at < log.size(); at += piece)
        tallier.Feed(log.substr(at, piece));
    if (!SameTally(whole, tallier.Finish()))
        __builtin_trap();

    size_t lines = 1;
    for (const char c : log)
        lines += c == '\n' ? 1 : 0;
    int64_t runs = 0;
    for (const klx::RunLogTally::Row& row : whole.rows) {
        if (row.runs < 1)
            __builtin_trap();
        runs += row.runs;
    }
    if (static_cast<size_t>(runs) + whole.unreadCount + static_cast<size_t>(whole.otherDays) >
        lines)
        __builtin_trap();

    // The table a terminal gets holds nothing a terminal would obey.
    const std::string table = klx::RunLogTallyTable(whole);
    size_t start = 0;
    for (size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(table.data() + start, end - start);
        if (klx::TerminalText(line) != line)
            __builtin_trap();
    }
    return 0;
}
