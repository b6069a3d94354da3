#include "ui/qt/WindowPlatform.h"

#include "app/PortList.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

namespace klx {

namespace {

// The question texts break their lines with CR LF; a label wants a plain line feed.
QString DisplayText(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool AskYesNo(QWidget* parent, const Question& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                    DisplayText(QString::fromStdString(question.text)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // A question may name a file or a port: outside text, never markup.
    box.setTextFormat(Qt::PlainText);
    // Fixed captions without accelerator marks, whatever the desktop's language.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Yes"));
    box.button(QMessageBox::No)->setText(QStringLiteral("No"));
    box.button(QMessageBox::Yes)->setIcon(QIcon());
    box.button(QMessageBox::No)->setIcon(QIcon());
    // Where Yes would erase measurements or end a run, a hasty Enter must not say it.
    box.setDefaultButton(question.noIsDefault ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ShowPlainMessage(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, DisplayText(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    box.exec();
}

QString ChooseFile(QWidget* parent, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

} // namespace

WindowPlatform WindowPlatform::System() {
    WindowPlatform platform;
    platform.confirm = AskYesNo;
    platform.message = ShowPlainMessage;
    platform.beep = [] { QApplication::beep(); };
    platform.openFile = ChooseFile;
    platform.runModal = [](QDialog& dialog) { return dialog.exec(); };
    platform.isApplicationActive = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    platform.listPorts = [] { return ListVcpPorts(); };
    return platform;
}

} // namespace klx
