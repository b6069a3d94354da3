#pragma once
// The overview: one row per firmware image the program can program, the loaded file first when
// it is the selected one.

#include "firmware/Catalogue.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace klx {

class OverviewWindow : public QDialog {
    Q_OBJECT

public:
    // runModal shows the dialog (tests answer it without a modal loop).
    explicit OverviewWindow(QWidget* parent, std::function<int(QDialog&)> runModal = {});

    // Fills the rows from catalogue (slot 0 only when selectedSlot is 0), places the window and
    // shows it modally; returns the modal result. The columns set the width.
    int Execute(const Catalogue& catalogue, int32_t selectedSlot, int left, int top, int height);

    // The non-modal part of Execute.
    void Prepare(const Catalogue& catalogue, int32_t selectedSlot, int left, int top, int height);

    void AddFirmwareRow(const Catalogue& catalogue, int32_t slot);

    // Fits every column to the wider of its header and its widest entry, plus 5; returns the sum.
    static int AutoSizeColumns(QTreeWidget* list);

    QTreeWidget* ImageList() const { return imageList_; }
    QPushButton* OkButton() const { return okButton_; }

private:
    void FillRows(const Catalogue& catalogue, int32_t selectedSlot);
    void SetOuterHeight(int outerHeight);

    QTreeWidget* imageList_;
    QWidget* buttonPanel_;
    QPushButton* okButton_;
    std::function<int(QDialog&)> runModal_;
};

} // namespace klx
