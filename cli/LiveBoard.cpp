#include "cli/LiveBoard.h"

#include <algorithm>

namespace klx::cli {

namespace {
constexpr size_t kRowWidth = 100;
}

LiveBoard::~LiveBoard() {
    std::fflush(err_);
}

std::string LiveBoard::RowText(const RunRecord& r, size_t portWidth) {
    std::string port = r.port;
    if (port.size() < portWidth)
        port.resize(portWidth, ' ');
    std::string image = r.image ? ImageText(r) : std::string("-");
    image.resize(std::max<size_t>(image.size(), 17), ' ');
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", r.percent);
    std::string row = port + "  " + image + " " + percent + "  " + (r.finished ? r.text : r.state);
    // A line that wraps would throw the redraw off; the summary gives the whole text.
    if (row.size() > kRowWidth)
        row = row.substr(0, kRowWidth - 3) + "...";
    return row;
}

void LiveBoard::AddRow(size_t lane, const std::string& port) {
    lanes_.push_back(lane);
    rows_.emplace_back(port);
    rows_.back().state = "Start at serial port \"" + port + "\"";
    Redraw();
}

void LiveBoard::Update(size_t lane, const RunRecord& record) {
    const auto it = std::find(lanes_.begin(), lanes_.end(), lane);
    if (it == lanes_.end())
        return;
    rows_[static_cast<size_t>(it - lanes_.begin())] = record;
    Redraw();
}

void LiveBoard::Notified(size_t lane, const Notification&, const RunRecord& record) {
    Update(lane, record);
}

void LiveBoard::Finished(size_t lane, const RunRecord& record) {
    Update(lane, record);
}

// Lines that have not changed are left alone, so a busy run costs one line's redraw.
void LiveBoard::Redraw() {
    size_t width = 0;
    for (const RunRecord& r : rows_)
        width = std::max(width, r.port.size());
    std::vector<std::string> lines;
    for (const RunRecord& r : rows_)
        lines.push_back(RowText(r, width));
    if (lines == drawn_ && linesDrawn_ == lines.size())
        return;
    if (linesDrawn_ > 0)
        std::fprintf(err_, "\033[%zuA", linesDrawn_);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < drawn_.size() && i < linesDrawn_ && drawn_[i] == lines[i]) {
            std::fputs("\033[1B\r", err_);
            continue;
        }
        std::fprintf(err_, "\r\033[K%s\n", lines[i].c_str());
    }
    linesDrawn_ = lines.size();
    drawn_ = std::move(lines);
    std::fflush(err_);
}

void LiveBoard::Note(const std::string& text) {
    // Above the block: take the block away, write the remark, draw the block again below it.
    if (linesDrawn_ > 0)
        std::fprintf(err_, "\033[%zuA\r\033[J", linesDrawn_);
    std::fprintf(err_, "klx56-cli: %s\n", text.c_str());
    linesDrawn_ = 0;
    drawn_.clear();
    Redraw();
}

void LiveBoard::Beep() {
    std::fputc('\a', err_);
    std::fflush(err_);
}

} // namespace klx::cli
