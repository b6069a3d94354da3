// The report window: its lines, its placement and its docking under the main window.

#include "WindowFixture.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

namespace klx::test {
namespace {

TEST_F(WindowTest, ReportLinesCarryTheTimeStampInOrder) {
    CreateInternal();
    protocol->Add("first");
    protocol->Add("");
    protocol->Add("third");
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(QStringLiteral("^([01][0-9]|2[0-3])-[0-5][0-9]-[0-5][0-9] -> "));
    for (const QString& line : lines)
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(ReportTexts(), (QStringList{"first", "", "third"}));
    EXPECT_TRUE(lines[1].endsWith(" -> "));
}

TEST_F(WindowTest, ClearEmptiesTheReportAndASecondClearDoesNothing) {
    CreateInternal();
    protocol->Add("a");
    protocol->Clear();
    EXPECT_TRUE(ReportLines().isEmpty());
    protocol->Clear();
    EXPECT_TRUE(ReportLines().isEmpty());
}

TEST_F(WindowTest, ReportIsReadOnlyUnwrappedAndFollowsTheNewestLine) {
    CreateInternal();
    window->show();
    protocol->resize(300, 120);
    QCoreApplication::processEvents();
    EXPECT_TRUE(protocol->Memo1->isReadOnly());
    EXPECT_EQ(protocol->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    protocol->Add(std::string(400, 'x'));
    for (int i = 0; i < 60; ++i)
        protocol->Add("line " + std::to_string(i));
    QCoreApplication::processEvents();
    QScrollBar* vertical = protocol->Memo1->verticalScrollBar();
    EXPECT_GT(vertical->maximum(), 0);
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_GT(protocol->Memo1->horizontalScrollBar()->maximum(), 0);
}

TEST_F(WindowTest, ANormalUsersReportStaysHiddenButKeepsItsLines) {
    Create();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(protocol->isVisible());
    window->btnProg->setEnabled(true);
    desktop.answers = {true};
    window->btnProg->click();
    EXPECT_EQ(ReportLines().size(), 1);
    EXPECT_FALSE(protocol->isVisible());
}

TEST_F(WindowTest, ReportIsCreatedUnderTheMainWindowWithItsWidth) {
    SetInternValue(9071);
    desktop.ports = {};
    window = std::make_unique<TfrmMain>(MainWindowSetup{{"klx56-update"}, {}, desktop.Platform()});
    window->move(120, 80);
    const QRect outer = window->frameGeometry();
    protocol = std::make_unique<TfrmProtocol>(window.get());
    EXPECT_EQ(protocol->frameGeometry().topLeft(), QPoint(outer.left(), outer.bottom() + 1));
    EXPECT_EQ(protocol->frameGeometry().width(), outer.width());
    EXPECT_EQ(protocol->windowTitle(), "Report");
    EXPECT_FALSE(protocol->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(protocol->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(protocol->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(WindowTest, ReportStaysDockedWhenTheMainWindowMoves) {
    CreateInternal();
    window->show();
    QCoreApplication::processEvents();
    const int width = protocol->width();
    for (const QPoint& to : {QPoint(40, 30), QPoint(300, 200), QPoint(10, 500)}) {
        // The user moves and resizes the report first; a move of the main window docks it again.
        protocol->move(700, 20);
        protocol->resize(width + 50, protocol->height());
        window->move(to);
        QCoreApplication::processEvents();
        const QRect outer = window->frameGeometry();
        EXPECT_EQ(protocol->frameGeometry().topLeft(), QPoint(outer.left(), outer.bottom() + 1));
        EXPECT_EQ(protocol->width(), width + 50);
    }
}

} // namespace
} // namespace klx::test
