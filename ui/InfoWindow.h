#pragma once
// The overview: one row per firmware image the program can program, the loaded file first when
// it is the selected one.

#include "firmware/FirmwareFile.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

namespace klx {

class TfrmInfo : public QDialog {
    Q_OBJECT

public:
    // runModal shows the dialog (tests answer it without a modal loop).
    explicit TfrmInfo(QWidget* parent, std::function<int(QDialog&)> runModal = {});

    // Fills the rows, places the window and shows it modally; returns the modal result.
    // aWidth does not set the width: the columns do.
    int Execute(int aLeft, int aTop, int aWidth, int aHeight);

    // The non-modal part of Execute.
    void Prepare(int aLeft, int aTop, int aWidth, int aHeight);

    void AddFirmwareRow(const TBl3FileHeader& header);

    // Fits every column to the wider of its header and its widest entry, plus 5; returns the sum.
    static int AutoSizeColumns(QTreeWidget* listView);

    QTreeWidget* ListView1;
    QWidget* Panel1;
    QPushButton* Button1;

private:
    void FillRows();
    void SetOuterHeight(int outerHeight);

    std::function<int(QDialog&)> runModal_;
};

} // namespace klx
