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

QStringList Column(const QTreeWidget* list, int column) {
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

class OverviewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        CreateInternal({"f:+"});
        window->show();
        window->move(150, 100);
        QCoreApplication::processEvents();
    }

    QTreeWidget* List() const { return info->ListView1; }

    QString WriteFile(const TBl3FileHeader& header) {
        const QString path = dir.filePath("firmware.txt");
        WriteFirmwareFile(path.toStdString(), header, {":00000001FF"});
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(OverviewTest, ShowsTheSixBuiltInImagesNewestFirst) {
    window->menInfoFirmware->trigger();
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
    EXPECT_EQ(info->windowTitle(), "Overview");
    EXPECT_EQ(info->Button1->text(), "OK");
}

TEST_F(OverviewTest, ColumnsFitHeaderAndEntriesAndTheWindowFitsTheColumns) {
    window->menInfoFirmwareClick();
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
    EXPECT_EQ(info->width(), sum + 30);

    // A second opening gives the same widths: nothing grows from one opening to the next.
    const int width = info->width();
    window->menInfoFirmwareClick();
    window->menInfoFirmwareClick();
    EXPECT_EQ(info->width(), width);
}

TEST_F(OverviewTest, OpensOverTheMainWindowsCornerWithItsHeight) {
    info->resize(600, 500);
    info->move(0, 0);
    QRect shown;
    desktop.whileModal = [&](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        shown = dialog.frameGeometry();
        dialog.hide();
    };
    window->menInfoFirmwareClick();
    const QRect main = window->frameGeometry();
    EXPECT_EQ(shown.topLeft(), main.topLeft());
    EXPECT_EQ(shown.height(), main.height());
    // Opened again after the first showing, the overview knows its own frame.
    window->menInfoFirmwareClick();
    EXPECT_EQ(shown.topLeft(), main.topLeft());
    EXPECT_EQ(shown.height(), main.height());
}

TEST_F(OverviewTest, FileVersionPutsTheFileFirstAndSelectsIt) {
    TBl3FileHeader header;
    header.klx_bl = 3;
    header.klx_bl_ver = 0;
    header.klx_class = 26118;
    header.klx_verH = 1;
    header.klx_verL = 8;
    header.klx_platform = 12;
    header.klx_print = 77;
    header.klx_date = "01.02.2020 03:04:05";
    desktop.chosenFiles = {WriteFile(header)};
    window->menInfoFile->trigger();

    EXPECT_EQ(desktop.modalRuns, 1);
    EXPECT_EQ(SelectedFirmware, 0);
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
    window->menInfoFirmwareClick();
    EXPECT_EQ(list->topLevelItemCount(), 7);
    window->PrepareRun("");
    window->menInfoFirmwareClick();
    EXPECT_EQ(list->topLevelItemCount(), 6);
}

TEST_F(OverviewTest, FileVersionOfAMissingFileDoesNothing) {
    desktop.chosenFiles = {dir.filePath("missing.txt")};
    window->menInfoFileClick();
    EXPECT_EQ(desktop.modalRuns, 0);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(SelectedFirmware, -1);
}

TEST_F(OverviewTest, FileVersionOfAMalformedFileShowsTheErrorAndNoOverview) {
    SelectedFirmware = 3;
    const QString path = dir.filePath("bad.txt");
    std::ofstream(path.toStdString()) << "bootloader=3\nbootloader version=zero\n";
    desktop.chosenFiles = {path};
    window->menInfoFileClick();
    EXPECT_EQ(desktop.modalRuns, 0);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_TRUE(desktop.messages[0].text.contains("zero"))
        << desktop.messages[0].text.toStdString();
    EXPECT_EQ(SelectedFirmware, 3);
}

TEST_F(OverviewTest, CancelledFileDialogOpensNothing) {
    window->menInfoFileClick();
    EXPECT_EQ(desktop.openDialogPaths.size(), 1);
    EXPECT_EQ(desktop.modalRuns, 0);
}

TEST_F(OverviewTest, RealModalRunEndsWithOk) {
    TfrmInfo modal(window.get());
    QTimer::singleShot(0, &modal, [&] {
        EXPECT_TRUE(modal.isVisible());
        EXPECT_TRUE(modal.Button1->hasFocus() || modal.Button1->isDefault());
        modal.Button1->click();
    });
    EXPECT_EQ(modal.Execute(10, 20, 500, 300), QDialog::Accepted);
}

} // namespace
} // namespace klx::test
