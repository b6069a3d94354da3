#pragma once
// The report: one timestamped line per step of the current run, docked under the main window and
// shown to internal users only.

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <string>

namespace klx {

class TfrmProtocol : public QWidget {
    Q_OBJECT

public:
    // mainWindow places the report at creation; it stays the report's owner window.
    explicit TfrmProtocol(QWidget* mainWindow);

    void Add(const std::string& sLine);
    void Clear();

    QStringList Lines() const;

    QPlainTextEdit* Memo1;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate(QWidget* mainWindow);
};

} // namespace klx
