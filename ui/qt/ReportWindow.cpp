#include "ui/qt/ReportWindow.h"

#include "app/NotificationTexts.h"
#include "app/Options.h"
#include "ui/qt/DesignPixels.h"

#include <QCloseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace klx {

ReportWindow::ReportWindow(QWidget* mainWindow, UserLevel userLevel)
    : QWidget(mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowMinMaxButtonsHint) {
    setObjectName(QStringLiteral("reportWindow"));
    setWindowTitle(QStringLiteral("Report"));
    resize(FromDesign120(472), FromDesign120(186));

    reportText_ = new QPlainTextEdit(this);
    reportText_->setObjectName(QStringLiteral("reportText"));
    reportText_->setReadOnly(true);
    reportText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    reportText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reportText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(reportText_);

    PlaceUnder(mainWindow, userLevel > UserLevel::Normal);
}

void ReportWindow::PlaceUnder(QWidget* mainWindow, bool shown) {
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
    setVisible(shown);
    // Only here: docking later moves the report but keeps the size the user gave it.
    const int ownFrame = frameGeometry().width() - width();
    if (mainWindow != nullptr && isVisible() && ownFrame > 0)
        resize(outer.width() - ownFrame, height());
}

void ReportWindow::Add(const std::string& line) {
    reportText_->appendPlainText(QString::fromStdString(FormatReportLineNow(line)));
    // The newest line is the one the user wants to see, whatever was scrolled to before.
    reportText_->moveCursor(QTextCursor::End);
    reportText_->moveCursor(QTextCursor::StartOfLine);
    reportText_->ensureCursorVisible();
}

void ReportWindow::Clear() {
    reportText_->clear();
}

void ReportWindow::closeEvent(QCloseEvent* e) {
    // The report has no close box; a window manager that offers one anyway must not hide it,
    // since nothing would show it again. It goes with the main window.
    if (e->spontaneous())
        e->ignore();
    else
        QWidget::closeEvent(e);
}

QStringList ReportWindow::Lines() const {
    const QString text = reportText_->toPlainText();
    if (reportText_->document()->isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

} // namespace klx
