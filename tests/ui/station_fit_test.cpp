// The station at 64 sockets on the small screens of a bench PC: every tile's state word and a
// failure's status stand whole on the tile, measured with the font the label draws with; no line
// ends in the middle of a word; the tool tip holds everything; the header never pushes the
// window past the screen.

#include "StationFixture.h"

#include "ui/qt/WordFit.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace klx::test {
namespace {

// The longest words a tile is told of, in each state.
std::vector<SlotTile> TilesInEveryState() {
    SlotTile empty;
    empty.name = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0";
    empty.port = empty.name;
    SlotTile ready = empty;
    ready.name = "B2";
    ready.state = SlotState::Present;
    SlotTile updating = ready;
    updating.state = SlotState::Updating;
    updating.step = "Progress 10%";
    updating.percent = 10;
    updating.tryNumber = 2;
    SlotTile waiting = ready;
    waiting.state = SlotState::WaitingForRetry;
    waiting.tryNumber = 2;
    waiting.retryInSeconds = 4;
    waiting.exitStatus = 30;
    waiting.finalText = "30 The logger does not answer: is it connected and switched on, is this "
                        "the port of its adapter, or is another program using the port?";
    SlotTile passed = ready;
    passed.state = SlotState::Passed;
    passed.finalText = "Update KLX56 V1.69 succesfully completed.";
    passed.advice = "Unplug the logger.";
    passed.clearsWhenGone = true;
    SlotTile failed = ready;
    failed.state = SlotState::Failed;
    failed.exitStatus = 44;
    failed.finalText = "44 Aborted because programming error!";
    failed.remark = "The logger is waiting in its bootloader; run the update again to finish.";
    failed.advice = "Unplug the logger and plug it in again.";
    failed.clearsWhenGone = true;
    SlotTile pulled = failed;
    pulled.exitStatus = 11;
    pulled.finalText = "11 Error while writing to or reading from the port.";
    pulled.remark = "The logger was pulled during the update: it holds no complete firmware.";
    pulled.pulled = true;
    for (SlotTile* t : {&ready, &updating, &waiting, &passed, &failed, &pulled})
        t->word = SlotStateWord(t->state);
    empty.word = SlotStateWord(empty.state);
    return {empty, ready, updating, waiting, passed, failed, pulled};
}

std::string Words(const QString& text) {
    return text.simplified().toStdString();
}

// A label's text drawn with its own font stays inside the label.
::testing::AssertionResult FitsItsLabel(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    const QRect needed =
        metrics.boundingRect(room, static_cast<int>(label->alignment()), label->text());
    if (room.contains(needed))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << label->objectName().toStdString() << " \"" << label->text().toStdString()
           << "\" needs " << needed.width() << "x" << needed.height() << ", has " << room.width()
           << "x" << room.height();
}

// What a label shows of a text: the whole of it, or its start up to a whole word (or a part of a
// path) and "…".
::testing::AssertionResult ShowsWholeWords(const QLabel* label, const std::string& text) {
    // Lines joined as they were broken: between words, or within a path after "/" or "-".
    QString joined;
    for (const QString& line : label->text().split('\n')) {
        if (!joined.isEmpty() && !joined.endsWith('/') && !joined.endsWith('-'))
            joined += ' ';
        joined += line;
    }
    std::string shown = Words(joined);
    const std::string whole = Words(QString::fromStdString(text));
    const std::string ellipsis = "\u2026";
    if (shown == whole)
        return ::testing::AssertionSuccess();
    if (shown.ends_with(ellipsis)) {
        shown.erase(shown.size() - ellipsis.size());
        // Cut between words, or between the parts of a path.
        if (whole.starts_with(shown) && (shown.empty() || whole[shown.size()] == ' ' ||
                                         shown.ends_with('/') || shown.ends_with('-')))
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\"" << Words(label->text()) << "\" of \"" << whole << "\"";
}

StationArguments SixtyFourSockets() {
    StationArguments arguments;
    for (int i = 0; i < kMaxStationSlots; ++i)
        arguments.slotList.push_back(
            {"S" + std::to_string(i + 1), "/dev/klx-missing-" + std::to_string(i + 1)});
    return arguments;
}

struct Screen {
    int width, height;
};

class StationFitTest : public StationTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(StationFitTest, SixtyFourTilesShowEveryStateWordAndStatusWhole) {
    const Screen screen = GetParam();
    Open(SixtyFourSockets());
    ASSERT_TRUE(station->Ready()) << station->Refusal();
    // The desktop's panel and the window's frame take some of the screen.
    station->resize(screen.width, screen.height - 40);
    ASSERT_EQ(station->Grid()->Count(), kMaxStationSlots);

    const std::vector<SlotTile> states = TilesInEveryState();
    for (int i = 0; i < kMaxStationSlots; ++i)
        station->Grid()->Tile(i)->Show(
            TileContentOf(states[static_cast<size_t>(i) % states.size()]));
    QApplication::processEvents();

    for (int i = 0; i < kMaxStationSlots; ++i) {
        const StationTile* tile = station->Grid()->Tile(i);
        const TileContent& c = tile->Content();
        SCOPED_TRACE("tile " + std::to_string(i) + " " + c.Line(TileLineRole::State) + " at " +
                     std::to_string(tile->width()) + "x" + std::to_string(tile->height()));
        std::vector<QRect> taken;
        for (const TileLine& line : c.lines) {
            const QLabel* label = tile->LabelOf(line.role);
            // The name, the state word and a failure's status are always there, whole.
            if (line.role == TileLineRole::State || line.role == TileLineRole::Status ||
                line.role == TileLineRole::Name) {
                EXPECT_FALSE(label->isHidden()) << line.text;
                if (line.role != TileLineRole::Name) {
                    EXPECT_EQ(Words(label->text()), line.text);
                }
            }
            if (label->isHidden())
                continue;
            EXPECT_TRUE(FitsItsLabel(label));
            EXPECT_TRUE(ShowsWholeWords(label, line.text));
            EXPECT_TRUE(tile->rect().contains(label->geometry()))
                << label->objectName().toStdString();
            for (const QRect& other : taken)
                EXPECT_FALSE(other.intersects(label->geometry()))
                    << label->objectName().toStdString();
            taken.push_back(label->geometry());
            // What found no room is in the tool tip.
            EXPECT_TRUE(tile->toolTip().contains(QString::fromStdString(line.text)))
                << tile->toolTip().toStdString();
        }
        EXPECT_GE(tile->StateLabel()->font().pixelSize(), 12);
        if (!tile->Bar()->isHidden()) {
            EXPECT_TRUE(tile->rect().contains(tile->Bar()->geometry()));
            for (const QRect& other : taken)
                EXPECT_FALSE(other.intersects(tile->Bar()->geometry()));
        }
    }
    // A failed tile shows its status.
    const TileContent failed = station->Grid()->Tile(5)->Content();
    EXPECT_EQ(failed.state, SlotState::Failed);
    EXPECT_EQ(failed.Line(TileLineRole::Status), "Status 44");
}

INSTANTIATE_TEST_SUITE_P(BenchScreens, StationFitTest,
                         ::testing::Values(Screen{1366, 768}, Screen{1600, 900},
                                           Screen{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// A long run log path is cut in its middle, the file's name kept; the window stays within a
// small screen and Start and Stop stay on it.
TEST_F(StationTest, ALongRunLogPathLeavesTheWindowWithinTheScreen) {
    QDir folder(dir.path());
    std::string deep = dir.path().toStdString();
    for (int i = 0; i < 12; ++i) {
        deep += "/a-rather-long-folder-name-" + std::to_string(i);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(deep)));
    }
    StationArguments arguments;
    arguments.log = deep + "/runs.log";
    Open(arguments);
    ASSERT_TRUE(station->Ready()) << station->Refusal();
    EXPECT_LE(station->minimumSizeHint().width(), 1024);
    station->resize(1366, 728);
    QApplication::processEvents();
    EXPECT_LE(station->width(), 1366);
    const QLabel* log = station->HeaderBar()->LogLabel();
    EXPECT_TRUE(FitsItsLabel(log));
    EXPECT_TRUE(log->text().endsWith(QStringLiteral("/runs.log"))) << log->text().toStdString();
    EXPECT_TRUE(log->toolTip().contains(QString::fromStdString(arguments.log)));
    const QRect start = station->HeaderBar()->StartButton()->geometry();
    const QRect stop = station->HeaderBar()->StopButton()->geometry();
    EXPECT_LE(start.right(), station->HeaderBar()->width());
    EXPECT_LE(stop.right(), station->HeaderBar()->width());
}

TEST(WordFit, CutsAfterWholeWordsOnly) {
    QFont font;
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const QString advice = QStringLiteral("Unplug the logger and plug it in again.");
    const int width = metrics.horizontalAdvance(QStringLiteral("Unplug the logger"));
    const QStringList wrapped = WrapWords(advice, metrics, width);
    EXPECT_EQ(wrapped.first(), QStringLiteral("Unplug the logger"));
    EXPECT_EQ(wrapped.join(' '), advice);
    const QStringList kept = KeepLines(wrapped, 1, metrics, width);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first(), QStringLiteral("Unplug the\u2026"));
    EXPECT_TRUE(KeepLines(wrapped, 0, metrics, width).isEmpty());
    EXPECT_EQ(KeepLines(wrapped, 9, metrics, width), wrapped);
    // A path keeps its root and its file's name.
    const QString path = QStringLiteral("/home/operator/.local/share/klx56/runs.log");
    const QString shortPath = ElidePath(
        path, metrics, metrics.horizontalAdvance(QStringLiteral("/\u2026/klx56/runs.log")));
    EXPECT_EQ(shortPath, QStringLiteral("/\u2026/klx56/runs.log"));
    // A word wider than the line breaks after a "/" where it has one.
    const QStringList pieces =
        WrapWords(path, metrics, metrics.horizontalAdvance(QStringLiteral("/home/operator/.lo")));
    EXPECT_EQ(pieces.first(), QStringLiteral("/home/operator/"));
    EXPECT_EQ(pieces.join(QString()), path);
}

} // namespace
} // namespace klx::test
