// The firmware overview and the Info menu's file version.

#include "FirmwareFileWriter.h"
#include "WindowFixture.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>

namespace klx::test {
namespace {

// Column reads one column's text from every top-level row, top to bottom, so a whole column can be
// compared with a single QStringList; a list with no rows gives an empty result.
QStringList Column(const QTreeWidget* list, int column) {
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

// Each test starts from an internal-mode window that is shown, placed at 150,100 and given an
// event pass, so that frame geometries are settled before a test reads them.
class OverviewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        CreateInternal({"f:+"});
        window->show();
        window->move(150, 100);
        QCoreApplication::processEvents();
    }

    QTreeWidget* List() const { return overview->ImageList(); }

    // Writes the header, followed by BuiltInLines(1), to firmware.txt in the fixture's folder and
    // returns the path; every call overwrites the same file.
    QString Write(const FirmwareHeader& header) {
        const QString path = dir.filePath("firmware.txt");
        WriteFirmwareFile(path.toStdString(), header, BuiltInLines(1));
        return path;
    }

    // The folder that Write fills; it is removed along with the fixture.
    QTemporaryDir dir;
};

// The action runs the overview modally exactly once. The six built-in images are listed newest
// first: versions fall from 2.00 to 1.08, and dates run from 2017 back to 2009.
TEST_F(OverviewTest, ShowsTheSixBuiltInImagesNewestFirst) {
    window->FirmwareAction()->trigger();
    EXPECT_EQ(desktop.modalRuns, 1);
    const QTreeWidget* list = List();
    ASSERT_EQ(list->topLevelItemCount(), 6);
    EXPECT_EQ(Column(list, 0), QStringList(6, "KLX56"));
    EXPECT_EQ(Column(list, 1), (QStringList{"2.00", "1.69", "1.44", "1.24", "1.14", "1.08"}));
    EXPECT_EQ(Column(list, 2),
              (QStringList{"F5328 A", "F5328 A", "F1611 B", "F1611 B", "F1611 B", "F1612 B"}));
    EXPECT_EQ(Column(list, 3), (QStringList{"A9", "AR9", "A6/A7/A8", "A6/A7/A8", "A5", "A2"}));
    EXPECT_EQ(Column(list, 4).first(), "05.07.2017 09:23:56");
    EXPECT_EQ(Column(list, 4).last(), "20.11.2009 14:06:34");
    EXPECT_EQ(Column(list, 5), (QStringList{"3.0", "3.0", "2.1", "2.0", "2.0", "2.0"}));
    EXPECT_EQ(overview->windowTitle(), "Overview");
    EXPECT_EQ(overview->OkButton()->text(), "OK");
}

// Each column must be at least 5 pixels wider than its widest text, with the header measured in
// the header's font. The window width is the column sum plus 30; columns totalling 500 give a
// 530-wide overview.
TEST_F(OverviewTest, ColumnsFitHeaderAndEntriesAndTheWindowFitsTheColumns) {
    window->OnFirmwareOverviewClicked();
    const QTreeWidget* list = List();
    const QFontMetrics metrics(list->font());
    const QFontMetrics headerMetrics(list->header()->font());
    int sum = 0;
    for (int column = 0; column < list->columnCount(); ++column) {
        int widest = headerMetrics.horizontalAdvance(list->headerItem()->text(column));
        for (const QString& text : Column(list, column))
            widest = std::max(widest, metrics.horizontalAdvance(text));
        EXPECT_GE(list->columnWidth(column), widest + 5) << "column " << column;
        sum += list->columnWidth(column);
    }
    EXPECT_EQ(overview->width(), sum + 30);

    // A second opening gives the same widths: nothing grows from one opening to the next.
    const int width = overview->width();
    window->OnFirmwareOverviewClicked();
    window->OnFirmwareOverviewClicked();
    EXPECT_EQ(overview->width(), width);
}

// The overview is first parked at 0,0 with a 600x500 size, so a match can only come from the
// placement done on opening. whileModal really shows the dialog and records its frame before
// hiding it.
TEST_F(OverviewTest, OpensOverTheMainWindowsCornerWithItsHeight) {
    overview->resize(600, 500);
    overview->move(0, 0);
    QRect shown;
    desktop.whileModal = [&](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        shown = dialog.frameGeometry();
        dialog.hide();
    };
    window->OnFirmwareOverviewClicked();
    const QRect main = window->frameGeometry();
    EXPECT_EQ(shown.topLeft(), main.topLeft());
    EXPECT_EQ(shown.height(), main.height());
    // Opened again after the first showing, the overview knows its own frame.
    window->OnFirmwareOverviewClicked();
    EXPECT_EQ(shown.topLeft(), main.topLeft());
    EXPECT_EQ(shown.height(), main.height());
}

// The file's row goes first and slot 0 is selected. The built-in rows each move down one, so row 1
// now holds 2.00, the newest built-in image.
TEST_F(OverviewTest, FileVersionPutsTheFileFirstAndSelectsIt) {
    FirmwareHeader header;
    header.bootloader = 3;
    header.bootloaderVersion = 0;
    header.loggerClass = 26118;
    header.versionHigh = 1;
    header.versionLow = 8;
    header.platform = 12;
    header.print = 77;
    header.date = "01.02.2020 03:04:05";
    desktop.chosenFiles = {Write(header)};
    window->FileVersionAction()->trigger();

    EXPECT_EQ(desktop.modalRuns, 1);
    EXPECT_EQ(window->SelectedSlot(), 0);
    const QTreeWidget* list = List();
    ASSERT_EQ(list->topLevelItemCount(), 7);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "KLX56");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "1.08");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "F5328 A");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "?");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "01.02.2020 03:04:05");
    EXPECT_EQ(list->topLevelItem(0)->text(5), "3.0");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "2.00");

    // The selection stays until the next run is prepared.
    window->OnFirmwareOverviewClicked();
    EXPECT_EQ(list->topLevelItemCount(), 7);
    // Preparing a run drops the file's row, so the next opening shows only the six built-in
    // images.
    window->PrepareRun("");
    window->OnFirmwareOverviewClicked();
    EXPECT_EQ(list->topLevelItemCount(), 6);
}

// A path that does not exist opens no overview, shows no message and leaves the selection at -1.
TEST_F(OverviewTest, FileVersionOfAMissingFileDoesNothing) {
    desktop.chosenFiles = {dir.filePath("missing.txt")};
    window->OnFileVersionClicked();
    EXPECT_EQ(desktop.modalRuns, 0);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(window->SelectedSlot(), -1);
}

// A valid file is loaded first so that slot 0 is selected. The malformed file must then report its
// bad value "zero" in one message, open nothing and keep the earlier selection.
TEST_F(OverviewTest, FileVersionOfAMalformedFileShowsTheErrorAndNoOverview) {
    FirmwareHeader good = Catalogue().Header(3);
    good.date = "01.02.2020 03:04:05";
    LoadFileVersion(Write(good));
    ASSERT_EQ(window->SelectedSlot(), 0);
    // Reset so that only a run caused by the bad file would count.
    desktop.modalRuns = 0;
    const QString path = dir.filePath("bad.txt");
    std::ofstream(path.toStdString()) << "bootloader=3\nbootloader version=zero\n";
    desktop.chosenFiles = {path};
    window->OnFileVersionClicked();
    EXPECT_EQ(desktop.modalRuns, 0);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_TRUE(desktop.messages[0].text.contains("zero"))
        << desktop.messages[0].text.toStdString();
    EXPECT_EQ(window->SelectedSlot(), 0);
}

// With no chosen files the dialog is asked for once and nothing opens.
TEST_F(OverviewTest, CancelledFileDialogOpensNothing) {
    window->OnFileVersionClicked();
    EXPECT_EQ(desktop.openDialogPaths.size(), 1);
    EXPECT_EQ(desktop.modalRuns, 0);
}

// This test uses the real Execute rather than the desktop double. The zero-delay timer fires
// inside the dialog's own event loop, checks that OK has the focus or is the default, and clicks
// it, so Execute returns Accepted.
TEST_F(OverviewTest, RealModalRunEndsWithOk) {
    OverviewWindow modal(window.get());
    QTimer::singleShot(0, &modal, [&] {
        EXPECT_TRUE(modal.isVisible());
        EXPECT_TRUE(modal.OkButton()->hasFocus() || modal.OkButton()->isDefault());
        modal.OkButton()->click();
    });
    EXPECT_EQ(modal.Execute(Catalogue(), kNoSlot, 10, 20, 300), QDialog::Accepted);
}

} // namespace
} // namespace klx::test
