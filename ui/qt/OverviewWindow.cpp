/*
 * Shows a modal list of firmware images, one row per catalogue slot, beside the main window and as
 * tall as it. Execute hands off to Prepare, which fills the rows, moves the window, matches its
 * outer height and then widens it to fit the columns. Only then does the injected runModal
 * callable show the dialog. The list is read-only with single-row selection, and its columns
 * cannot be clicked or moved, so a row's position is fixed by FillRows alone.
 */
#include "ui/qt/OverviewWindow.h"

#include "app/FirmwareTrust.h"
#include "firmware/DeviceTables.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

namespace klx {

namespace {

// The overview was laid out at 96 pixels per inch, Qt's own unit.
constexpr int kClientWidth = 318;
constexpr int kClientHeight = 209;
constexpr int kPanelHeight = 37;
// Added to each column's fitted width so that neighbouring entries do not touch.
constexpr int kColumnMargin = 5;
// Added to the column sum to give the window width, leaving room for the list's frame and scroll
// bar.
constexpr int kWindowMargin = 30;

} // namespace

OverviewWindow::OverviewWindow(QWidget* parent, std::function<int(QDialog&)> runModal)
    : QDialog(parent), runModal_(std::move(runModal)) {
    setObjectName(QStringLiteral("overviewWindow"));
    setWindowTitle(QStringLiteral("Overview"));
    resize(kClientWidth, kClientHeight);

    imageList_ = new QTreeWidget(this);
    imageList_->setObjectName(QStringLiteral("imageList"));
    imageList_->setColumnCount(8);
    imageList_->setHeaderLabels({QStringLiteral("Firmware"), QStringLiteral("Version"),
                                 QStringLiteral("Platform"), QStringLiteral("Print"),
                                 QStringLiteral("Date"), QStringLiteral("BL"),
                                 QStringLiteral("Signature"), QStringLiteral("SHA-256")});
    imageList_->setRootIsDecorated(false);
    imageList_->setItemsExpandable(false);
    imageList_->setUniformRowHeights(true);
    imageList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    imageList_->setSelectionMode(QAbstractItemView::SingleSelection);
    imageList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    imageList_->setSortingEnabled(false);
    imageList_->header()->setSectionsClickable(false);
    imageList_->header()->setSectionsMovable(false);
    // The last column keeps the width it is given; stretching it would widen the window at
    // every opening.
    imageList_->header()->setStretchLastSection(false);

    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName(QStringLiteral("buttonPanel"));
    buttonPanel_->setFixedHeight(kPanelHeight);
    okButton_ = new QPushButton(QStringLiteral("OK"), buttonPanel_);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setGeometry(13, 7, 98, 24);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(imageList_);
    layout->addWidget(buttonPanel_);

    // With no callable given, the dialog runs its own modal loop via exec and returns its result
    // code.
    if (!runModal_)
        runModal_ = [](QDialog& dialog) { return dialog.exec(); };
}

void OverviewWindow::AddFirmwareRow(const Catalogue& catalogue, int32_t slot) {
    const FirmwareHeader header = catalogue.Header(slot);
    auto* row = new QTreeWidgetItem(imageList_);
    row->setText(0, QString::fromStdString(ClassName(header.loggerClass)));
    row->setText(1, QString::fromStdString(ImageVersionText(header)));
    row->setText(2, QString::fromStdString(PlatformName(header.platform)));
    row->setText(3, QString::fromStdString(PrintName(header.print)));
    row->setText(4, QString::fromStdString(header.date));
    row->setText(5, QString::fromStdString(ImageBootloaderText(header)));
    row->setText(6, QString::fromStdString(SignatureText(catalogue.Signature(slot))));
    row->setText(7, QString::fromStdString(catalogue.Sha256(slot)));
}

void OverviewWindow::FillRows(const Catalogue& catalogue, int32_t selectedSlot) {
    imageList_->clear();
    // Slot 0 is listed only when it is the selected slot, and then always as the first row.
    if (selectedSlot == 0)
        AddFirmwareRow(catalogue, 0);
    // Built-in slots are listed from the highest down to 1. For example, with 3 built-ins and
    // selectedSlot 0, the rows are 0, 3, 2, 1; with selectedSlot 2, they are 3, 2, 1.
    for (int32_t slot = Catalogue::BuiltInCount(); slot >= 1; --slot)
        AddFirmwareRow(catalogue, slot);
}

int OverviewWindow::AutoSizeColumns(QTreeWidget* list) {
    QHeaderView* header = list->header();
    int sum = 0;
    for (int column = 0; column < list->columnCount(); ++column) {
        const int headerFit = header->sectionSizeHint(column);
        // Public through the base class; the call still reaches the tree view's own sizing.
        const int contentFit =
            static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column);
        // For example, a header hint of 60 and a content hint of 85 give a width of 90.
        list->setColumnWidth(column, std::max(headerFit, contentFit) + kColumnMargin);
        sum += list->columnWidth(column);
    }
    return sum;
}

void OverviewWindow::SetOuterHeight(int outerHeight) {
    // The frame is known once the window has been shown; before that the main window's frame
    // is the best guess, since both carry the same decorations.
    const QWidget* framed = (isVisible() || parentWidget() == nullptr) ? this : parentWidget();
    // The frame is the outer height minus the client height. For example, an outer height of 250
    // with a client height of 220 gives 30, so a requested outer height of 250 yields a client
    // height of 220. The height is never set below the layout's minimum.
    const int frame = framed->frameGeometry().height() - framed->height();
    resize(width(), std::max(outerHeight - frame, minimumSizeHint().height()));
}

void OverviewWindow::Prepare(const Catalogue& catalogue, int32_t selectedSlot, int left, int top,
                             int height) {
    FillRows(catalogue, selectedSlot);
    move(left, top);
    SetOuterHeight(height);
    // This comes after FillRows, because the column hints measure only the rows already present.
    // The height set by SetOuterHeight is kept.
    resize(AutoSizeColumns(imageList_) + kWindowMargin, this->height());
    // OK is the default button, so Enter closes the dialog straight away.
    okButton_->setFocus();
}

int OverviewWindow::Execute(const Catalogue& catalogue, int32_t selectedSlot, int left, int top,
                            int height) {
    Prepare(catalogue, selectedSlot, left, top, height);
    return runModal_(*this);
}

} // namespace klx
