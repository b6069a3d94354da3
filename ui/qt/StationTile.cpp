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

std::string TileContent::Line(TileLineRole role) const {
    for (const TileLine& line : lines)
        if (line.role == role)
            return line.text;
    return {};
}

QString TileAccessibleName(const TileContent& c) {
    return ToQString(c.Line(TileLineRole::Name)) + QStringLiteral(", ") +
           ToQString(c.Line(TileLineRole::State));
}

QColor StationTile::Background(SlotState state) {
    switch (state) {
    case SlotState::Empty:
        return QColor(0xE4, 0xE4, 0xE4);
    case SlotState::Present:
        return QColor(0xD6, 0xE4, 0xF2);
    case SlotState::Updating:
        return QColor(0x1F, 0x4E, 0x9A);
    case SlotState::WaitingForRetry:
        return QColor(0xF2, 0xB7, 0x05);
    case SlotState::Passed:
        return QColor(0x18, 0x7A, 0x36);
    case SlotState::Failed:
        return QColor(0xB0, 0x1E, 0x1E);
    }
    return QColor(Qt::white);
}

QColor StationTile::Foreground(SlotState state) {
    switch (state) {
    case SlotState::Updating:
    case SlotState::Passed:
    case SlotState::Failed:
        return QColor(Qt::white);
    case SlotState::Empty:
        return QColor(0x40, 0x40, 0x40);
    case SlotState::Present:
    case SlotState::WaitingForRetry:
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
    state_ = AddLabel(this, "tileState", Qt::AlignCenter);
    state_->setAutoFillBackground(true);
    status_ = AddLabel(this, "tileStatus", Qt::AlignCenter);
    pulled_ = AddLabel(this, "tilePulled", Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("tileBar"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(true);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->hide();
    step_ = AddLabel(this, "tileStep", Qt::AlignLeft | Qt::AlignTop);
    advice_ = AddLabel(this, "tileAdvice", Qt::AlignLeft | Qt::AlignTop);
    text_ = AddLabel(this, "tileText", Qt::AlignLeft | Qt::AlignTop);
    remark_ = AddLabel(this, "tileRemark", Qt::AlignLeft | Qt::AlignTop);
    place_ = AddLabel(this, "tilePlace", Qt::AlignLeft | Qt::AlignTop);
    Show(content_);
}

QLabel* StationTile::LabelOf(TileLineRole role) const {
    switch (role) {
    case TileLineRole::Name:
        return name_;
    case TileLineRole::State:
        return state_;
    case TileLineRole::Status:
        return status_;
    case TileLineRole::Pulled:
        return pulled_;
    case TileLineRole::Progress:
        return step_;
    case TileLineRole::Advice:
        return advice_;
    case TileLineRole::Result:
        return text_;
    case TileLineRole::Remark:
        return remark_;
    case TileLineRole::Place:
        return place_;
    }
    return place_;
}

bool StationTile::Show(const TileContent& c) {
    const bool first = name_->text().isEmpty() && c == TileContent{} && !arranged_;
    if (c == content_ && !first)
        return false;
    // Only other words need the tile arranged again, not a bar that moves on.
    const bool reworded =
        first || c.lines != content_.lines || (c.percent < 0) != (content_.percent < 0);
    const bool recoloured = first || c.state != content_.state;
    content_ = c;
    if (bar_->value() != std::clamp(c.percent, 0, 100))
        bar_->setValue(std::clamp(c.percent, 0, 100));
    const QString name = TileAccessibleName(c);
    if (name != accessibleName())
        setAccessibleName(name);
    const QString spoken = ToQString(c.spoken);
    if (spoken != accessibleDescription())
        setAccessibleDescription(spoken);
    // Everything the tile has to say, also what found no room on it.
    const QString tip = ToQString(c.toolTip);
    if (tip != toolTip())
        setToolTip(tip);
    if (recoloured) {
        ApplyColours();
        update();
    }
    if (reworded)
        Arrange();
    return true;
}

void StationTile::ApplyColours() {
    const QColor fg = Foreground(content_.state);
    for (QLabel* label :
         {name_, state_, status_, pulled_, step_, advice_, text_, remark_, place_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, fg);
        label->setPalette(palette);
    }
    // The state word sits on a band of its own, a shade darker than the tile, so that it reads
    // as the tile's headline.
    const bool light = content_.state == SlotState::Empty || content_.state == SlotState::Present ||
                       content_.state == SlotState::WaitingForRetry;
    QPalette band = state_->palette();
    band.setColor(QPalette::Window, Background(content_.state).darker(light ? 110 : 130));
    state_->setPalette(band);
}

void StationTile::Arrange() {
    arranged_ = true;
    // From two metres a line wants about a fortieth of the distance: the tile decides how much
    // room there is, the smaller of its height and width sets the scale.
    const int scale = std::max(std::min(height(), width() * 10 / kTileAspectTenths), 1);
    const int pad = std::clamp(scale / 20, 2, 6) + std::clamp(scale / 30, 2, kFocusFrame);
    const int inner = std::max(width() - 2 * pad, 1);
    const int room = std::max(height() - 2 * pad, 1);
    constexpr int kBand = 4; // the state's band around its word

    // The headline first: the state word, whole, as large as a third of the tile allows.
    const QString stateWord = ToQString(content_.Line(TileLineRole::State));
    const int statePx = LargestFitting(this, stateWord, true, std::max(scale / 5, kSmallestTextPx),
                                       inner - kBand, room / 3);
    const bool updating = content_.percent >= 0;
    const int barHeight = std::max(scale / 9, kSmallestTextPx + 4);

    // Then the rest at the largest size that holds everything, down to the smallest readable
    // size; what still does not fit gives way from the end of the list, the least needed first.
    std::vector<Line> lines;
    for (int textPx = std::max(scale / 10, kSmallestTextPx);; --textPx) {
        lines.clear();
        // The last line needs no gap below it.
        int left = room + kLineGap - (updating ? barHeight + kLineGap : 0);
        bool whole = true;
        for (const TileLine& tileLine : content_.lines) {
            QLabel* label = LabelOf(tileLine.role);
            const bool kept = tileLine.role == TileLineRole::Name ||
                              tileLine.role == TileLineRole::State ||
                              tileLine.role == TileLineRole::Status;
            // The status reads with the state word: it keeps its size while the text below
            // gets smaller.
            const int px = label == state_    ? statePx
                           : label == name_   ? std::max(scale / 7, textPx)
                           : label == status_ ? std::max(scale / 8, textPx)
                                              : textPx;
            const bool bold = label == name_ || label == state_ || label == status_ ||
                              label == pulled_ || label == advice_;
            Line line{label, ToQString(tileLine.text), px, bold, {}};
            const QFontMetrics metrics(FontOf(this, px, bold));
            const int band = label == state_ ? kBand : 0;
            const int width = inner - band;
            auto height = [&](const QStringList& shown) {
                return TextHeight(metrics, shown) + band + kLineGap;
            };
            // The name stays on one line: it is what the operator looks for.
            QStringList wrapped = label == name_
                                      ? QStringList{ElideWords(line.text, metrics, width)}
                                      : WrapWords(line.text, metrics, width);
            if (!kept) {
                // Once a line is cut, the ones after it find no room either.
                auto fitting = whole ? wrapped.size() : 0;
                while (fitting > 0 && height(wrapped.mid(0, fitting)) > left)
                    --fitting;
                whole = whole && fitting == wrapped.size();
                wrapped = KeepLines(wrapped, static_cast<int>(fitting), metrics, width);
            }
            line.shown = wrapped;
            if (!wrapped.isEmpty())
                left -= height(wrapped);
            lines.push_back(line);
        }
        if (whole || textPx <= kSmallestTextPx)
            break;
    }

    // Placed in the list's order, the bar after the headline's lines.
    int y = pad;
    bool barPlaced = !updating;
    auto placeBar = [&] {
        SetFont(bar_, FontOf(this, std::clamp(scale / 12, kSmallestTextPx, barHeight - 4), false));
        bar_->setGeometry(pad, y, inner, barHeight);
        y += barHeight + kLineGap;
        barPlaced = true;
    };
    std::vector<QLabel*> used;
    for (const Line& line : lines) {
        QLabel* label = line.label;
        if (!barPlaced && label != name_ && label != state_ && label != status_ && label != pulled_)
            placeBar();
        if (line.shown.isEmpty())
            continue;
        const QFont font = FontOf(this, line.px, line.bold);
        SetFont(label, font);
        const QString text = line.shown.join(QLatin1Char('\n'));
        if (label->text() != text)
            label->setText(text);
        const int band = label == state_ ? kBand : 0;
        const int h = TextHeight(QFontMetrics(font), line.shown) + band;
        label->setGeometry(pad, y, inner, h);
        label->show();
        used.push_back(label);
        y += h + kLineGap;
    }
    if (!barPlaced)
        placeBar();
    bar_->setVisible(updating);
    for (QLabel* label :
         {name_, state_, status_, pulled_, step_, advice_, text_, remark_, place_}) {
        if (std::find(used.begin(), used.end(), label) == used.end()) {
            label->hide();
            label->clear();
        }
    }
}

void StationTile::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter painter(this);
    painter.fillRect(rect(), Background(content_.state));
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
