/*
 * Turns a slot tile's state and a station header into every text a face shows. SlotTileLines
 * builds the ordered tile lines from small private helpers and skips any line that comes out
 * empty. SlotTileToolTip joins those same lines, so the tool tip and the tile agree.
 * SlotTileSpokenText builds its own single sentence from the same helpers. The header functions
 * word the image, tally and run log lines. StationControlsOf picks the status line together with
 * the buttons it enables, and the two question builders both make No the default.
 */
#include "app/StationTexts.h"

#include "app/Questions.h"

#include <cstdio>
#include <filesystem>

namespace klx {

namespace {

// The separator placed between fields on the header's image and tally lines.
constexpr const char* kBetween = "  \u00b7  ";
constexpr const char* kHeldText = "Port in use by another program";

// The total is always kStationTries, whatever the tile holds. For example, tryNumber 2 gives "try
// 2 of " followed by that constant.
std::string TriesText(int32_t tryNumber) {
    return "try " + std::to_string(tryNumber) + " of " + std::to_string(kStationTries);
}

// The final text without its exit status in front: the tile has the status on a line of its own.
std::string ResultText(const SlotTile& tile) {
    // Strips a leading exit status only when it matches exactly, including its space. With
    // exitStatus 11, "11 timeout" becomes "timeout", but "110 timeout" is left whole.
    std::string text = tile.finalText;
    const std::string status = std::to_string(tile.exitStatus) + " ";
    if (text.starts_with(status))
        text.erase(0, status.size());
    return text;
}

std::string PulledText(const SlotTile& tile) {
    if (!tile.pulled)
        return {};
    // A network slot words the loss as its device server going silent; any other slot words it as
    // the logger being pulled out.
    return tile.network ? "Device server stopped answering" : "Logger pulled out";
}

std::string ProgressText(const SlotTile& tile) {
    // The held notice applies only to a present slot, not to one that is updating or finished.
    // Outside WaitingForRetry the countdown is empty, so the other states give no progress line.
    if (tile.held && tile.state == SlotState::Present)
        return kHeldText;
    if (tile.state == SlotState::Updating)
        return tile.tryNumber > 1 ? tile.step + " (" + TriesText(tile.tryNumber) + ")" : tile.step;
    return SlotTileCountdown(tile);
}

std::string PlaceText(const SlotTile& tile) {
    // An unlabelled slot is named by its port and position already.
    if (tile.name.find(tile.port) != std::string::npos)
        return {};
    std::string place = tile.port;
    if (!tile.position.empty() && tile.position != tile.port)
        place += " (" + StationPositionText(tile.position) + ")";
    return place;
}

// Advice, result and remark are shown only in these three states. They are hidden while a tile is
// empty, present or updating.
bool ShowsResult(const SlotTile& tile) {
    return tile.state == SlotState::WaitingForRetry || tile.state == SlotState::Passed ||
           tile.state == SlotState::Failed;
}

} // namespace

std::string SlotTileFinalText(const SlotTile& tile) {
    // A zero status keeps the bare text, while a failure reads like "Status 11: timeout". An empty
    // result stays empty rather than becoming a bare prefix.
    std::string text = ResultText(tile);
    if (tile.exitStatus != 0 && !text.empty())
        text = "Status " + std::to_string(tile.exitStatus) + ": " + text;
    return text;
}

std::string SlotTileStatusText(const SlotTile& tile) {
    // WaitingForRetry counts as a failure here, because its last try failed. A zero status gives
    // no line even in these states.
    const bool failure =
        tile.state == SlotState::Failed || tile.state == SlotState::WaitingForRetry;
    if (!failure || tile.exitStatus == 0)
        return {};
    return "Status " + std::to_string(tile.exitStatus);
}

std::string SlotTileCountdown(const SlotTile& tile) {
    if (tile.state != SlotState::WaitingForRetry)
        return {};
    // For example, tryNumber 2 and retryInSeconds 4 give "Next try 2 of " plus kStationTries plus
    // " in 4 s".
    return "Next " + TriesText(tile.tryNumber) + " in " + std::to_string(tile.retryInSeconds) +
           " s";
}

std::vector<TileLine> SlotTileLines(const SlotTile& tile) {
    std::vector<TileLine> lines;
    // add drops empty texts, which is how every absent line is left out without a separate check.
    const auto add = [&lines](TileLineRole role, std::string text) {
        if (!text.empty())
            lines.push_back({role, std::move(text)});
    };
    add(TileLineRole::Name, tile.name);
    // A word set on the tile replaces the state's default word.
    add(TileLineRole::State, tile.word.empty() ? SlotStateWord(tile.state) : tile.word);
    add(TileLineRole::Status, SlotTileStatusText(tile));
    add(TileLineRole::Pulled, PulledText(tile));
    add(TileLineRole::Progress, ProgressText(tile));
    if (ShowsResult(tile)) {
        add(TileLineRole::Advice, tile.advice);
        add(TileLineRole::Result, ResultText(tile));
        add(TileLineRole::Remark, tile.remark);
    }
    // Place comes last, after the result lines.
    add(TileLineRole::Place, PlaceText(tile));
    return lines;
}

std::string SlotTileToolTip(const SlotTile& tile) {
    std::string text;
    // Lines are joined with newlines and no trailing newline. Testing text.empty() for the first
    // line works because add never lists an empty line.
    for (const TileLine& line : SlotTileLines(tile))
        text += (text.empty() ? "" : "\n") + line.text;
    return text;
}

std::string SlotTileSpokenText(const SlotTile& tile) {
    // Always begins with the name and the word, even when the name is empty.
    std::string text =
        tile.name + ": " + (tile.word.empty() ? SlotStateWord(tile.state) : tile.word);
    const std::string pulled = PulledText(tile);
    if (!pulled.empty())
        text += ", " + pulled;
    if (tile.held && tile.state == SlotState::Present)
        text += std::string(", ") + kHeldText;
    switch (tile.state) {
    case SlotState::Updating:
        text += ", " + std::to_string(tile.percent) + " percent";
        if (!tile.step.empty())
            text += ", " + tile.step;
        if (tile.tryNumber > 1)
            text += ", " + TriesText(tile.tryNumber);
        break;
    case SlotState::WaitingForRetry:
        text += ", " + TriesText(tile.tryNumber) + " in " + std::to_string(tile.retryInSeconds) +
                " seconds";
        if (!tile.finalText.empty())
            text += ", last try: " + SlotTileFinalText(tile);
        break;
    case SlotState::Passed:
    case SlotState::Failed:
        if (!tile.finalText.empty())
            text += ", " + SlotTileFinalText(tile);
        if (!tile.remark.empty())
            text += ", " + tile.remark;
        if (!tile.advice.empty())
            text += (text.ends_with('.') ? " " : ". ") + tile.advice;
        break;
    case SlotState::Empty:
    case SlotState::Present:
        break;
    }
    return text;
}

std::string StationPositionText(const std::string& position) {
    // Keeps only the last path component. When that is empty, for example for a position ending in
    // a separator, the whole position is returned.
    const std::string name = std::filesystem::path(position).filename().string();
    return name.empty() ? position : name;
}

std::string StationImageText(const StationHeader& header) {
    std::string text = "Image: " + header.image;
    if (!header.fingerprint.empty())
        text += kBetween + std::string("SHA-256 ") + header.fingerprint;
    if (!header.signature.empty())
        text += kBetween + header.signature;
    return text;
}

std::string StationTallyText(const StationHeader& header) {
    const StationTally& t = header.tally;
    // The rate counts the loggers of the last hour: a whole number.
    char text[200];
    // %.0f rounds perHour to a whole number. snprintf cuts the text at 200 bytes rather than
    // writing past the buffer.
    std::snprintf(text, sizeof text, "Passed %d%sFailed %d%sRetried %d%s%.0f per hour%sUpdating %d",
                  t.updated, kBetween, t.failed, kBetween, t.retried, kBetween, t.perHour, kBetween,
                  header.running);
    std::string tally = text;
    // The cancelled count is appended only when it is positive.
    if (t.cancelled > 0)
        tally += kBetween + std::string("Cancelled ") + std::to_string(t.cancelled);
    return tally;
}

std::string StationLogText(const StationHeader& header) {
    // A log notice, when present, is added in brackets after the path.
    if (!header.logNotice.empty())
        return "Run log: " + header.logPath + " (" + header.logNotice + ")";
    return "Run log: " + header.logPath;
}

std::string StationClosedText(const StationTally& t) {
    return "Station closed: " + std::to_string(t.updated) + " updated, " +
           std::to_string(t.failed) + " failed, " + std::to_string(t.cancelled) + " cancelled";
}

StationControls StationControlsOf(const StationHeader& h) {
    StationControls c;
    c.problem = h.logProblem;
    // Singular or plural wording shared by the closing and stopped lines. 1 gives "the update
    // going on finishes"; 3 gives "the 3 updates going on finish".
    const std::string going = h.running == 1
                                  ? "the update going on finishes"
                                  : "the " + std::to_string(h.running) + " updates going on finish";
    // Closing takes precedence over started, and started over stopped. While closing, both buttons
    // stay off.
    if (h.closing) {
        c.status = h.running > 0 ? "Closing: " + going + ", nothing new starts" : "Closing";
        return c;
    }
    // While started, only Stop is enabled.
    if (h.started) {
        c.status = "Started: every logger plugged in is updated";
        c.stopEnabled = true;
        return c;
    }
    // Start is offered in every stopped state: it is what tries a mended run log again.
    c.startEnabled = true;
    // A log problem is worded before plain running updates, so the operator learns why nothing new
    // starts.
    if (!h.logProblem.empty())
        c.status = h.running > 0
                       ? "Stopped for the run log: " + going + "; mend the log, then press Start"
                       : "Stopped for the run log: mend the log, then press Start";
    else if (h.running > 0)
        c.status = "Stopped: " + going + ", nothing new starts";
    else
        c.status = "Stopped: press Start to update the loggers";
    return c;
}

std::optional<Question> StationStartQuestion(bool format, UserLevel userLevel) {
    // When UpdateQuestion has no text, no question is asked; otherwise No is the default answer.
    const std::optional<std::string> text = UpdateQuestion(format, userLevel);
    if (!text)
        return std::nullopt;
    Question question;
    question.text = *text;
    question.noIsDefault = true;
    return question;
}

Question StationCloseQuestion(size_t running) {
    Question question;
    // "\r\n" breaks the text into two lines. With running 3 it begins "3 updates are going on."
    question.text =
        (running == 1 ? std::string("1 update is") : std::to_string(running) + " updates are") +
        " going on.\r\nClose the station once they have finished? No further logger is started.";
    question.noIsDefault = true;
    return question;
}

} // namespace klx
