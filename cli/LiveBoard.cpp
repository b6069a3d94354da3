#include "cli/LiveBoard.h"

#include "app/ShownText.h"

#include <algorithm>

namespace klx::cli {

LiveBoard::~LiveBoard() {
    std::fflush(err_);
}

std::string LiveBoard::RowText(const RunRecord& r, size_t portWidth) {
    // A port's name and a file's date are shown, not obeyed.
    const std::string port = PadToWidth(TerminalText(r.port), portWidth);
    const std::string image =
        PadToWidth(r.image ? TerminalText(ImageText(r)) : std::string("-"), 17);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", r.percent);
    return port + "  " + image + " " + percent + "  " + TerminalText(r.finished ? r.text : r.state);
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

void LiveBoard::TakeBlockAway(int32_t width) {
    if (linesDrawn_ == 0)
        return;
    size_t rows = linesDrawn_;
    // A terminal made narrower since may have wrapped the block's lines onto more rows.
    if (width < drawnWidth_) {
        rows = 0;
        for (const std::string& line : drawn_)
            rows += std::max<size_t>(1, (DisplayWidth(line) + width - 1) / width);
    }
    std::fprintf(err_, "\033[%zuA\r\033[J", rows);
    linesDrawn_ = 0;
    drawn_.clear();
}

// Where the block cannot be redrawn, a line is written again only when it has changed; the
// terminal wraps it as it likes.
void LiveBoard::WritePlainLines(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (i >= plainLines_.size() || plainLines_[i] != lines[i])
            std::fprintf(err_, "%s\n", lines[i].c_str());
    plainLines_ = lines;
    std::fflush(err_);
}

// Lines that have not changed are left alone, so a busy run costs one line's redraw.
void LiveBoard::Redraw() {
    size_t portWidth = 0;
    for (const RunRecord& r : rows_)
        portWidth = std::max(portWidth, DisplayWidth(TerminalText(r.port)));
    const int32_t width = terminal_.Width();
    std::vector<std::string> lines;
    if (!terminal_.InPlace(width)) {
        for (const RunRecord& r : rows_)
            lines.push_back(RowText(r, portWidth));
        // A block drawn before the terminal became narrow stays where it is.
        linesDrawn_ = 0;
        drawn_.clear();
        WritePlainLines(lines);
        return;
    }
    plainLines_.clear();
    // One column spare: a line that fills the last column wraps at once on some terminals.
    for (const RunRecord& r : rows_)
        lines.push_back(FitToWidth(RowText(r, portWidth), static_cast<size_t>(width) - 1));
    if (width != drawnWidth_)
        TakeBlockAway(width);
    drawnWidth_ = width;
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
    TakeBlockAway(terminal_.Width());
    std::fprintf(err_, "klx56-cli: %s\n", TerminalText(text).c_str());
    Redraw();
}

void LiveBoard::Beep() {
    std::fputc('\a', err_);
    std::fflush(err_);
}

} // namespace klx::cli
