#include "ui/ReportWindow.h"

#include "bootloader/Options.h"
#include "ui/DesignPixels.h"
#include "ui/common/NotificationTexts.h"

#include <QCloseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace klx {

TfrmProtocol::TfrmProtocol(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowMinMaxButtonsHint) {
    setObjectName(QStringLiteral("frmProtocol"));
    setWindowTitle(QStringLiteral("Report"));
    resize(FromDesign120(472), FromDesign120(186));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    FormCreate(mainWindow);
}

void TfrmProtocol::FormCreate(QWidget* mainWindow) {
    QRect outer;
    if (mainWindow != nullptr) {
        outer = mainWindow->frameGeometry();
        move(outer.left(), outer.top() + outer.height());
        // Until the report has been shown its frame is unknown; the main window's is the best
        // guess, since both carry the same decorations.
        const int frame = mainWindow->frameGeometry().width() - mainWindow->width();
        resize(outer.width() - frame, height());
    }
    Clear();
    setVisible(UserLevel > 0);
    // Only here: docking later moves the report but keeps the size the user gave it.
    const int ownFrame = frameGeometry().width() - width();
    if (mainWindow != nullptr && isVisible() && ownFrame > 0)
        resize(outer.width() - ownFrame, height());
}

void TfrmProtocol::Add(const std::string& sLine) {
    Memo1->appendPlainText(QString::fromStdString(FormatReportLineNow(sLine)));
    // The newest line is the one the user wants to see, whatever was scrolled to before.
    Memo1->moveCursor(QTextCursor::End);
    Memo1->moveCursor(QTextCursor::StartOfLine);
    Memo1->ensureCursorVisible();
}

void TfrmProtocol::Clear() {
    Memo1->clear();
}

void TfrmProtocol::closeEvent(QCloseEvent* e) {
    // The report has no close box; a window manager that offers one anyway must not hide it,
    // since nothing would show it again. It goes with the main window.
    if (e->spontaneous())
        e->ignore();
    else
        QWidget::closeEvent(e);
}

QStringList TfrmProtocol::Lines() const {
    const QString text = Memo1->toPlainText();
    if (Memo1->document()->isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

} // namespace klx
