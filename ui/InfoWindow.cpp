/*
 * Builds a modal Qt dialog that lists firmware headers in a read-only, six-column tree, with an OK
 * button on a fixed-height panel below it. Execute calls Prepare and then the injected modal
 * runner. Prepare fills the rows, moves the window, fits its height to the requested outer height
 * and then takes the width from the summed column widths. Rows come from GetFirmwareHeader: slot 0
 * only when SelectedFirmware is 0, then the built-in slots from the highest down to 1. The runner
 * falls back to exec(), so a caller can answer the dialog without a modal loop.
 */
#include "ui/InfoWindow.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

namespace klx {

namespace {

// The overview was laid out at 96 pixels per inch, Qt's own unit.
constexpr int kClientWidth = 318;
constexpr int kClientHeight = 209;
// Height of the strip that holds OK: Button1 sits at top 7 and is 24 high, which leaves 6 pixels
// below it.
constexpr int kPanelHeight = 37;
// Added to each column's fitted width, so text never touches the next column's edge.
constexpr int kColumnMargin = 5;
// Added to the sum of the column widths to give the window's width, which leaves room beyond the
// columns themselves.
constexpr int kWindowMargin = 30;

// Formats two integers with a printf pattern: "%d.%.2d" with 3 and 5 gives "3.05", and "%d.%d"
// with 1 and 3 gives "1.3".
QString Format2(const char* pattern, int a, int b) {
    return QString::asprintf(pattern, a, b);
}

} // namespace

// Starts at the design client size. Prepare later replaces the width with the column sum and the
// height with the caller's outer height.
TfrmInfo::TfrmInfo(QWidget* parent, std::function<int(QDialog&)> runModal)
    : QDialog(parent), runModal_(std::move(runModal)) {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Overview"));
    resize(kClientWidth, kClientHeight);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(6);
    ListView1->setHeaderLabels({QStringLiteral("Firmware"), QStringLiteral("Version"),
                                QStringLiteral("Platform"), QStringLiteral("Print"),
                                QStringLiteral("Date"), QStringLiteral("BL")});
    // A flat, read-only list: no expand decorations, no editing, one whole row selected at a time,
    // and no sorting, so rows keep the order FillRows gives them.
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSortingEnabled(false);
    ListView1->header()->setSectionsClickable(false);
    ListView1->header()->setSectionsMovable(false);
    // The last column keeps the width it is given; stretching it would widen the window at
    // every opening.
    ListView1->header()->setStretchLastSection(false);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeight);
    Button1 = new QPushButton(QStringLiteral("OK"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Placed by hand inside Panel1 rather than by a layout, so it stays at the panel's left
    // whatever width the columns give the dialog.
    Button1->setGeometry(13, 7, 98, 24);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // With no margins or spacing, and Panel1 at a fixed height, the tree takes all the height left
    // above the panel.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListView1);
    layout->addWidget(Panel1);

    // Without an injected runner the dialog runs its own modal loop, and exec()'s result becomes
    // Execute's return value.
    if (!runModal_)
        runModal_ = [](QDialog& dialog) { return dialog.exec(); };
}

void TfrmInfo::AddFirmwareRow(const TBl3FileHeader& header) {
    // Giving the tree as the item's parent appends the row to ListView1; no separate insert call
    // is needed.
    auto* row = new QTreeWidgetItem(ListView1);
    row->setText(0, QString::fromStdString(GetClassName(header.klx_class)));
    row->setText(1, Format2("%d.%.2d", header.klx_verH, header.klx_verL));
    row->setText(2, QString::fromStdString(GetPlatformName(header.klx_platform)));
    row->setText(3, QString::fromStdString(GetPrintName(header.klx_print)));
    row->setText(4, QString::fromStdString(header.klx_date));
    row->setText(5, Format2("%d.%d", header.klx_bl, header.klx_bl_ver));
}

// Clearing first keeps a second Execute from listing every firmware twice. With a built-in count
// of 3 the rows are slot 0 (when it is selected), then 3, 2 and 1; a count below 1 adds no
// built-in rows.
void TfrmInfo::FillRows() {
    ListView1->clear();
    if (SelectedFirmware == 0)
        AddFirmwareRow(GetFirmwareHeader(0));
    for (int32_t slot = BuiltInFirmwareCount(); slot >= 1; --slot)
        AddFirmwareRow(GetFirmwareHeader(slot));
}

// Each column gets max(header hint, content hint) + kColumnMargin: a header needing 60 and entries
// needing 85 give 90. The sum reads back columnWidth, so it reflects the width the header actually
// applied.
int TfrmInfo::AutoSizeColumns(QTreeWidget* listView) {
    QHeaderView* header = listView->header();
    int sum = 0;
    for (int column = 0; column < listView->columnCount(); ++column) {
        const int headerFit = header->sectionSizeHint(column);
        // Public through the base class; the call still reaches the tree view's own sizing.
        const int contentFit =
            static_cast<const QAbstractItemView*>(listView)->sizeHintForColumn(column);
        listView->setColumnWidth(column, std::max(headerFit, contentFit) + kColumnMargin);
        sum += listView->columnWidth(column);
    }
    return sum;
}

void TfrmInfo::SetOuterHeight(int outerHeight) {
    // The frame is known once the window has been shown; before that the main window's frame
    // is the best guess, since both carry the same decorations.
    const QWidget* framed = (isVisible() || parentWidget() == nullptr) ? this : parentWidget();
    // The frame's height is the outer height minus the client height. An outer height of 300 with
    // a 31-pixel frame gives a client height of 269, but never less than the minimum size hint
    // allows.
    const int frame = framed->frameGeometry().height() - framed->height();
    resize(width(), std::max(outerHeight - frame, minimumSizeHint().height()));
}

void TfrmInfo::Prepare(int aLeft, int aTop, int /*aWidth*/, int aHeight) {
    // Rows go in before the columns are sized so the content hints see them. The height is set
    // before the width, and the width is the column sum plus kWindowMargin.
    FillRows();
    move(aLeft, aTop);
    SetOuterHeight(aHeight);
    resize(AutoSizeColumns(ListView1) + kWindowMargin, height());
    // Puts keyboard focus on OK, so the dialog can be dismissed at once from the keyboard.
    Button1->setFocus();
}

int TfrmInfo::Execute(int aLeft, int aTop, int aWidth, int aHeight) {
    // Prepare does all the placement, so the runner receives a dialog that is already filled and
    // sized.
    Prepare(aLeft, aTop, aWidth, aHeight);
    return runModal_(*this);
}

} // namespace klx
