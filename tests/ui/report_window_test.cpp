// The report window: its lines, its placement and its docking under the main window.

#include "WindowFixture.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

namespace klx::test {
namespace {

// Every line starts with an HH-MM-SS stamp and " -> ". An empty text still gets its own line,
// which then ends in " -> ". ReportTexts gives the texts without their stamps.
TEST_F(WindowTest, ReportLinesCarryTheTimeStampInOrder) {
    CreateInternal();
    report->Add("first");
    report->Add("");
    report->Add("third");
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(QStringLiteral("^([01][0-9]|2[0-3])-[0-5][0-9]-[0-5][0-9] -> "));
    for (const QString& line : lines)
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(ReportTexts(), (QStringList{"first", "", "third"}));
    EXPECT_TRUE(lines[1].endsWith(" -> "));
}

// Clearing a report that is already empty leaves it empty without failing.
TEST_F(WindowTest, ClearEmptiesTheReportAndASecondClearDoesNothing) {
    CreateInternal();
    report->Add("a");
    report->Clear();
    EXPECT_TRUE(ReportLines().isEmpty());
    report->Clear();
    EXPECT_TRUE(ReportLines().isEmpty());
}

// One 400-character line plus 60 more lines overflow a 300x120 report in both directions. Because
// lines are not wrapped, the horizontal bar has a range, and the vertical bar sits at its maximum
// so the newest line is in view.
TEST_F(WindowTest, ReportIsReadOnlyUnwrappedAndFollowsTheNewestLine) {
    CreateInternal();
    window->show();
    report->resize(300, 120);
    QCoreApplication::processEvents();
    EXPECT_TRUE(report->ReportText()->isReadOnly());
    EXPECT_EQ(report->ReportText()->lineWrapMode(), QPlainTextEdit::NoWrap);
    report->Add(std::string(400, 'x'));
    for (int i = 0; i < 60; ++i)
        report->Add("line " + std::to_string(i));
    QCoreApplication::processEvents();
    QScrollBar* vertical = report->ReportText()->verticalScrollBar();
    EXPECT_GT(vertical->maximum(), 0);
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_GT(report->ReportText()->horizontalScrollBar()->maximum(), 0);
}

// For a normal user the report is never shown, yet the confirmed update still adds its one line.
TEST_F(WindowTest, ANormalUsersReportStaysHiddenButKeepsItsLines) {
    Create();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(report->isVisible());
    window->UpdateButton()->setEnabled(true);
    desktop.answers = {true};
    window->UpdateButton()->click();
    EXPECT_EQ(ReportLines().size(), 1);
    EXPECT_FALSE(report->isVisible());
}

// QRect::bottom is the last row inside the frame, so bottom()+1 is the first row below the main
// window. The report has no close button but keeps minimise and maximise.
TEST_F(WindowTest, ReportIsCreatedUnderTheMainWindowWithItsWidth) {
    SetInternValue(9071);
    desktop.ports = {};
    window =
        std::make_unique<MainWindow>(MainWindowSetup{{"klx56-update"}, {}, desktop.Platform(), {}});
    window->move(120, 80);
    const QRect outer = window->frameGeometry();
    report = std::make_unique<ReportWindow>(window.get(), window->Options().userLevel);
    EXPECT_EQ(report->frameGeometry().topLeft(), QPoint(outer.left(), outer.bottom() + 1));
    EXPECT_EQ(report->frameGeometry().width(), outer.width());
    EXPECT_EQ(report->windowTitle(), "Report");
    EXPECT_FALSE(report->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(report->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(report->windowFlags() & Qt::WindowMaximizeButtonHint);
}

// Before each move the report is pushed away and widened by 50. The main window's move docks it
// back under the left corner, while the user's width is kept.
TEST_F(WindowTest, ReportStaysDockedWhenTheMainWindowMoves) {
    CreateInternal();
    window->show();
    QCoreApplication::processEvents();
    const int width = report->width();
    for (const QPoint& to : {QPoint(40, 30), QPoint(300, 200), QPoint(10, 500)}) {
        // The user moves and resizes the report first; a move of the main window docks it again.
        report->move(700, 20);
        report->resize(width + 50, report->height());
        window->move(to);
        QCoreApplication::processEvents();
        const QRect outer = window->frameGeometry();
        EXPECT_EQ(report->frameGeometry().topLeft(), QPoint(outer.left(), outer.bottom() + 1));
        EXPECT_EQ(report->width(), width + 50);
    }
}

} // namespace
} // namespace klx::test
