/*
 * Builds the header: five labels stacked at the left and Start and Stop at the right. Show keeps
 * the content and fits the lines again only when a word changed; Fit cuts or wraps each line to
 * the labels' width and puts the whole line in the tool tip when what is shown differs from it. A
 * resize fits again, since the width decides the cut. The problem line stays hidden while the
 * problem is empty.
 */
#include "ui/qt/StationHeaderBar.h"

#include "ui/qt/WordFit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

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
    // The buttons beside keep their room: a line never widens the window, it is cut to fit.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the Ignored policy the layout may shrink the label freely; Fit itself never works with
    // a width below 1.
    label->setMinimumWidth(1);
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
    // The buttons do not shrink below 140 x 48, so the lines beside them give up the room first.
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
    // Stretch 1 gives the column of lines all spare width; the buttons keep their own size.
    row->addLayout(lines, 1);
    image_ = AddLine(this, lines, "headerImage", 20, true);
    tally_ = AddLine(this, lines, "headerTally", 20, true);
    log_ = AddLine(this, lines, "headerLog", 15, false);
    status_ = AddLine(this, lines, "headerStatus", 18, false);
    problem_ = AddLine(this, lines, "headerProblem", 18, true);
    // The problem is drawn in red through its palette and stays hidden until Show gets one.
    QPalette palette = problem_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x1E, 0x1E));
    problem_->setPalette(palette);
    problem_->hide();
    start_ = AddButton(this, row, "Start", "startButton");
    stop_ = AddButton(this, row, "Stop", "stopButton");
}

void StationHeaderBar::Show(const HeaderContent& c) {
    // An empty image line also counts as reworded: on the first call a default content equals the
    // stored one, and the labels would otherwise never be filled.
    const bool reworded = c.image != content_.image || c.tally != content_.tally ||
                          c.log != content_.log || c.status != content_.status ||
                          c.problem != content_.problem || image_->text().isEmpty();
    content_ = c;
    if (reworded)
        Fit();
    // The problem stands in words, after "Stopped:" or the like the model gives it: red only
    // underlines it.
    problem_->setVisible(!c.problem.empty());
    // The buttons' state is set on every call, even when no word changed.
    start_->setEnabled(c.startEnabled);
    stop_->setEnabled(c.stopEnabled);
}

void StationHeaderBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Fit();
}

void StationHeaderBar::Fit() {
    // All lines share one column, so the image label's width stands for each of them.
    const int width = std::max(image_->width(), 1);
    // Text and tool tip are set only when they differ, so an unchanged label is not laid out
    // again; the tip is empty when the whole line is shown.
    auto set = [](QLabel* label, const QString& text, const QString& whole) {
        if (label->text() != text)
            label->setText(text);
        const QString tip = text == whole ? QString() : whole;
        if (label->toolTip() != tip)
            label->setToolTip(tip);
    };
    for (const auto& [label, text] :
         {std::pair{image_, &content_.image}, std::pair{tally_, &content_.tally},
          std::pair{status_, &content_.status}}) {
        const QString whole = ToQString(*text);
        set(label, ElideWords(whole, label->fontMetrics(), width), whole);
    }
    // "Run log: PATH": the path is cut in its middle, so that the file's name stays.
    const QString log = ToQString(content_.log);
    // Example: "Run log: /a/b/c.log" keeps the prefix whole and cuts only the path, in the width
    // left after the prefix.
    const QString prefix = QStringLiteral("Run log: ");
    const QFontMetrics logMetrics = log_->fontMetrics();
    set(log_,
        log.startsWith(prefix) ? prefix + ElidePath(log.mid(prefix.size()), logMetrics,
                                                    width - logMetrics.horizontalAdvance(prefix))
                               : ElideWords(log, logMetrics, width),
        log);
    // The problem is wrapped, never cut; once it runs over more than one line the shown text
    // differs from the whole, so the tool tip carries it too.
    const QString problem = ToQString(content_.problem);
    set(problem_, WrapWords(problem, problem_->fontMetrics(), width).join(QLatin1Char('\n')),
        problem);
}

} // namespace klx
