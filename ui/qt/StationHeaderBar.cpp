#include "ui/qt/StationHeaderBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace klx {

namespace {

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* AddLine(QWidget* parent, QLayout* layout, const char* name, int px, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = label->font();
    font.setPixelSize(px);
    font.setBold(bold);
    label->setFont(font);
    layout->addWidget(label);
    return label;
}

QPushButton* AddButton(QWidget* parent, QLayout* layout, const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    QFont font = button->font();
    font.setPixelSize(22);
    font.setBold(true);
    button->setFont(font);
    button->setMinimumSize(140, 48);
    // Enter presses the button that has the focus, as Space does.
    button->setAutoDefault(true);
    layout->addWidget(button);
    return button;
}

} // namespace

StationHeaderBar::StationHeaderBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stationHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    row->addLayout(lines, 1);
    image_ = AddLine(this, lines, "headerImage", 20, true);
    tally_ = AddLine(this, lines, "headerTally", 20, true);
    log_ = AddLine(this, lines, "headerLog", 15, false);
    status_ = AddLine(this, lines, "headerStatus", 18, false);
    problem_ = AddLine(this, lines, "headerProblem", 18, true);
    problem_->setWordWrap(true);
    QPalette palette = problem_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x1E, 0x1E));
    problem_->setPalette(palette);
    problem_->hide();
    start_ = AddButton(this, row, "Start", "startButton");
    stop_ = AddButton(this, row, "Stop", "stopButton");
}

void StationHeaderBar::Show(const HeaderContent& c) {
    image_->setText(ToQString(c.image));
    tally_->setText(ToQString(c.tally));
    log_->setText(ToQString(c.log));
    status_->setText(ToQString(c.status));
    // The problem stands in words, after "Stopped:" or the like the model gives it: red only
    // underlines it.
    problem_->setText(ToQString(c.problem));
    problem_->setVisible(!c.problem.empty());
    start_->setEnabled(c.startEnabled);
    stop_->setEnabled(c.stopEnabled);
}

} // namespace klx
