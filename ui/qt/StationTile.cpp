#include "ui/qt/StationTile.h"

#include "ui/qt/StationGridShape.h"
#include "ui/qt/WordFit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include <algorithm>

namespace klx {

namespace {

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

// The frame that shows where the keyboard is: thick enough to see from the bench.
constexpr int kFocusFrame = 5;
constexpr int kSmallestTextPx = 12;
constexpr int kLineGap = 2;

QLabel* AddLabel(QWidget* tile, const char* name, Qt::Alignment alignment) {
    auto* label = new QLabel(tile);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment);
    // Port names, remarks and a device server's words come from outside: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The tile speaks for them: a screen reader reads its name and description.
    label->setAccessibleName(QString());
    return label;
}

QFont FontOf(const QWidget* widget, int px, bool bold) {
    QFont font = widget->font();
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

// Setting a font that is already there would still lay the label out again.
void SetFont(QWidget* widget, const QFont& font) {
    if (widget->font().pixelSize() != font.pixelSize() || widget->font().bold() != font.bold())
        widget->setFont(font);
}

// The height of lines as a label draws them.
int TextHeight(const QFontMetrics& metrics, const QStringList& lines) {
    if (lines.isEmpty())
        return 0;
    return metrics
        .boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop,
                      lines.join(QLatin1Char('\n')))
        .height();
}

// One line of text on the tile while it is arranged.
struct Line {
    QLabel* label;
    QString text;
    int px;
    bool bold;
    // Lower comes first when the room is shared out; 0: always shown whole.
    int rank;
    QStringList shown;
};

// The largest size up to px at which every word of the text stands whole on a line of the width
// within height; the smallest readable size when none.
int LargestFitting(const QWidget* widget, const QString& text, bool bold, int px, int width,
                   int height) {
    for (; px > kSmallestTextPx; --px) {
        const QFontMetrics metrics(FontOf(widget, px, bold));
        bool whole = true;
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            whole = whole && metrics.horizontalAdvance(word) <= width;
        if (whole && TextHeight(metrics, WrapWords(text, metrics, width)) <= height)
            break;
    }
    return std::max(px, kSmallestTextPx);
}

} // namespace

QString TileAccessibleName(const TileContent& c) {
    return ToQString(c.name) + QStringLiteral(", ") + ToQString(c.stateWord);
}

QString TileAccessibleDescription(const TileContent& c) {
    if (!c.spoken.empty())
        return ToQString(c.spoken);
    QStringList parts;
    parts << QStringLiteral("Slot ") + ToQString(c.name) +
                 (c.place.empty() || c.place == c.name
                      ? QString()
                      : QStringLiteral(" at ") + ToQString(c.place));
    parts << ToQString(c.stateWord);
    if (!c.status.empty())
        parts << ToQString(c.status);
    if (!c.step.empty())
        parts << ToQString(c.step) +
                     (c.percent >= 0 ? QStringLiteral(" %1%").arg(c.percent) : QString());
    else if (c.percent >= 0)
        parts << QStringLiteral("%1%").arg(c.percent);
    if (!c.text.empty())
        parts << ToQString(c.text);
    if (!c.advice.empty())
        parts << ToQString(c.advice);
    return parts.join(QStringLiteral(". "));
}

QColor StationTile::Background(TileTone tone) {
    switch (tone) {
    case TileTone::Empty:
        return QColor(0xE4, 0xE4, 0xE4);
    case TileTone::Present:
        return QColor(0xD6, 0xE4, 0xF2);
    case TileTone::Working:
        return QColor(0x1F, 0x4E, 0x9A);
    case TileTone::Waiting:
        return QColor(0xF2, 0xB7, 0x05);
    case TileTone::Passed:
        return QColor(0x18, 0x7A, 0x36);
    case TileTone::Failed:
        return QColor(0xB0, 0x1E, 0x1E);
    }
    return QColor(Qt::white);
}

QColor StationTile::Foreground(TileTone tone) {
    switch (tone) {
    case TileTone::Working:
    case TileTone::Passed:
    case TileTone::Failed:
        return QColor(Qt::white);
    case TileTone::Empty:
        return QColor(0x40, 0x40, 0x40);
    case TileTone::Present:
    case TileTone::Waiting:
        break;
    }
    return QColor(Qt::black);
}

StationTile::StationTile(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("stationTile"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // Placed by Arrange, not by a layout: a tile is told of a step 64 times at once, and a layout
    // would size every label again for each.
    name_ = AddLabel(this, "tileName", Qt::AlignLeft | Qt::AlignVCenter);
    place_ = AddLabel(this, "tilePlace", Qt::AlignLeft | Qt::AlignVCenter);
    state_ = AddLabel(this, "tileState", Qt::AlignCenter);
    state_->setAutoFillBackground(true);
    status_ = AddLabel(this, "tileStatus", Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("tileBar"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(true);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setFocusPolicy(Qt::NoFocus);
    step_ = AddLabel(this, "tileStep", Qt::AlignLeft | Qt::AlignTop);
    text_ = AddLabel(this, "tileText", Qt::AlignLeft | Qt::AlignTop);
    advice_ = AddLabel(this, "tileAdvice", Qt::AlignLeft | Qt::AlignTop);
    Show(content_);
}

bool StationTile::Show(const TileContent& c) {
    const bool first = name_->text().isEmpty() && c == TileContent{};
    if (c == content_ && !first)
        return false;
    // Only other words need the tile arranged again, not a bar that moves on.
    const bool reworded = first || c.name != content_.name || c.place != content_.place ||
                          c.stateWord != content_.stateWord || c.status != content_.status ||
                          c.step != content_.step || c.text != content_.text ||
                          c.advice != content_.advice || (c.percent < 0) != (content_.percent < 0);
    const bool recoloured = first || c.tone != content_.tone;
    content_ = c;
    if (bar_->value() != std::clamp(c.percent, 0, 100))
        bar_->setValue(std::clamp(c.percent, 0, 100));
    const QString name = TileAccessibleName(c);
    if (name != accessibleName())
        setAccessibleName(name);
    const QString description = TileAccessibleDescription(c);
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        // Everything the tile has to say, also what found no room on it.
        setToolTip(description);
    }
    if (recoloured) {
        ApplyColours();
        update();
    }
    if (reworded)
        Arrange();
    return true;
}

void StationTile::ApplyColours() {
    const QColor fg = Foreground(content_.tone);
    for (QLabel* label : {name_, place_, state_, status_, step_, text_, advice_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, fg);
        label->setPalette(palette);
    }
    // The state word sits on a band of its own, a shade darker than the tile, so that it reads
    // as the tile's headline.
    const bool light = content_.tone == TileTone::Empty || content_.tone == TileTone::Present ||
                       content_.tone == TileTone::Waiting;
    QPalette band = state_->palette();
    band.setColor(QPalette::Window, Background(content_.tone).darker(light ? 110 : 130));
    state_->setPalette(band);
}

void StationTile::Arrange() {
    // From two metres a line wants about a fortieth of the distance: the tile decides how much
    // room there is, the smaller of its height and width sets the scale.
    const int scale = std::max(std::min(height(), width() * 10 / kTileAspectTenths), 1);
    const int pad = std::clamp(scale / 20, 2, 6) + std::clamp(scale / 30, 2, kFocusFrame);
    const int inner = std::max(width() - 2 * pad, 1);
    const int room = std::max(height() - 2 * pad, 1);
    const QString stateWord = ToQString(content_.stateWord);
    constexpr int kBand = 4; // the state's band around its word

    // The headline first: the state word, whole, as large as a third of the tile allows.
    const int statePx = LargestFitting(this, stateWord, true, std::max(scale / 5, kSmallestTextPx),
                                       inner - kBand, room / 3);
    const bool updating = content_.percent >= 0;
    const int barHeight = std::max(scale / 9, kSmallestTextPx + 4);

    // Then the rest at the largest size that holds everything, down to the smallest readable
    // size; what still does not fit gives way by rank: the place first, then the remark.
    std::vector<Line> lines;
    for (int textPx = std::max(scale / 10, kSmallestTextPx);; --textPx) {
        const int namePx = std::max(scale / 7, textPx);
        const QString place =
            content_.place == content_.name ? QString() : ToQString(content_.place);
        lines = {
            {name_, ToQString(content_.name), namePx, true, 0, {}},
            {place_, place, textPx, false, 5, {}},
            {state_, stateWord, statePx, true, 0, {}},
            {status_, ToQString(content_.status), textPx, true, 0, {}},
            {step_, ToQString(content_.step), textPx, false, 2, {}},
            {text_, ToQString(content_.text), textPx, false, 4, {}},
            {advice_, ToQString(content_.advice), textPx, true, 3, {}},
        };
        int left = room - (updating ? barHeight + kLineGap : 0);
        bool whole = true;
        for (int rank = 0; rank <= 5; ++rank) {
            for (Line& line : lines) {
                if (line.rank != rank || line.text.isEmpty())
                    continue;
                const QFontMetrics metrics(FontOf(this, line.px, line.bold));
                const int band = line.label == state_ ? kBand : 0;
                const int width = inner - band;
                auto height = [&](const QStringList& shown) {
                    return TextHeight(metrics, shown) + band + kLineGap;
                };
                // The name stays on one line: it is what the operator looks for.
                QStringList wrapped = line.label == name_
                                          ? QStringList{ElideWords(line.text, metrics, width)}
                                          : WrapWords(line.text, metrics, width);
                if (rank > 0) {
                    auto fitting = wrapped.size();
                    while (fitting > 0 && height(wrapped.mid(0, fitting)) > left)
                        --fitting;
                    whole = whole && fitting == wrapped.size();
                    wrapped = KeepLines(wrapped, static_cast<int>(fitting), metrics, width);
                }
                line.shown = wrapped;
                if (!wrapped.isEmpty())
                    left -= height(wrapped);
            }
        }
        if (whole || textPx <= kSmallestTextPx)
            break;
    }

    // Placed in reading order, the bar after the state.
    int y = pad;
    for (const Line& line : lines) {
        QLabel* label = line.label;
        if (line.shown.isEmpty()) {
            label->hide();
            label->clear();
        } else {
            const QFont font = FontOf(this, line.px, line.bold);
            SetFont(label, font);
            const QString text = line.shown.join(QLatin1Char('\n'));
            if (label->text() != text)
                label->setText(text);
            const int band = label == state_ ? kBand : 0;
            const int h = TextHeight(QFontMetrics(font), line.shown) + band;
            label->setGeometry(pad, y, inner, h);
            label->show();
            y += h + kLineGap;
        }
        if (label == status_) {
            bar_->setVisible(updating);
            if (updating) {
                SetFont(bar_, FontOf(this, std::clamp(scale / 12, kSmallestTextPx, barHeight - 4),
                                     false));
                bar_->setGeometry(pad, y, inner, barHeight);
                y += barHeight + kLineGap;
            }
        }
    }
}

void StationTile::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter painter(this);
    painter.fillRect(rect(), Background(content_.tone));
    QPen pen(hasFocus() ? QColor(0xFF, 0xD4, 0x00) : QColor(0x30, 0x30, 0x30));
    const int frame = hasFocus() ? kFocusFrame : 1;
    pen.setWidth(frame);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(frame / 2, frame / 2, -(frame + 1) / 2, -(frame + 1) / 2));
    if (hasFocus()) {
        // Yellow alone vanishes on the amber tile: a black line inside it.
        painter.setPen(QPen(Qt::black, 2));
        painter.drawRect(rect().adjusted(frame + 1, frame + 1, -frame - 2, -frame - 2));
    }
    painter.end();
    emit painted();
}

void StationTile::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    Arrange();
}

void StationTile::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Left:
        emit moveFocus(-1, 0);
        return;
    case Qt::Key_Right:
        emit moveFocus(1, 0);
        return;
    case Qt::Key_Up:
        emit moveFocus(0, -1);
        return;
    case Qt::Key_Down:
        emit moveFocus(0, 1);
        return;
    default:
        QFrame::keyPressEvent(e);
    }
}

void StationTile::focusInEvent(QFocusEvent* e) {
    QFrame::focusInEvent(e);
    update();
}

void StationTile::focusOutEvent(QFocusEvent* e) {
    QFrame::focusOutEvent(e);
    update();
}

} // namespace klx
