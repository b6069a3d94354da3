#pragma once
// The report: one timestamped line per step of the current run, docked under the main window and
// shown to internal users only.

#include "app/Options.h"

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace klx {

class ReportWindow : public QWidget {
    Q_OBJECT

public:
    // mainWindow places the report at creation; it stays the report's owner window. userLevel
    // decides whether the user sees it.
    ReportWindow(QWidget* mainWindow, UserLevel userLevel);

    void Add(const std::string& line);
    void Clear();

    QStringList Lines() const;

    QPlainTextEdit* ReportText() const { return reportText_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void PlaceUnder(QWidget* mainWindow, bool shown);

    QPlainTextEdit* reportText_;
};

} // namespace klx
