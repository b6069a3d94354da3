#include "ui/qt/StationTile.h"

#include "ui/qt/StationGridShape.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace klx {

namespace {

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

// The frame that shows where the keyboard is: thick enough to see from the bench.
constexpr int kFocusFrame = 5;
constexpr int kSmallestTextPx = 12;

QLabel* AddLabel(QWidget* tile, QLayout* layout, const char* name, Qt::Alignment alignment) {
    auto* label = new QLabel(tile);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment);
    label->setWordWrap(true);
    // The tile speaks for them: a screen reader reads its name and description.
    label->setAccessibleName(QString());
    layout->addWidget(label);
    return label;
}

void SetText(QLabel* label, const std::string& text) {
    const QString shown = ToQString(text);
    if (label->text() != shown)
        label->setText(shown);
}

void SetPixelSize(QWidget* widget, int px, bool bold) {
    QFont font = widget->font();
    font.setPixelSize(std::max(px, kSmallestTextPx));
    font.setBold(bold);
    widget->setFont(font);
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFocusFrame + 6, kFocusFrame + 4, kFocusFrame + 6, kFocusFrame + 4);
    layout->setSpacing(2);
    name_ = AddLabel(this, layout, "tileName", Qt::AlignLeft | Qt::AlignVCenter);
    place_ = AddLabel(this, layout, "tilePlace", Qt::AlignLeft | Qt::AlignVCenter);
    state_ = AddLabel(this, layout, "tileState", Qt::AlignCenter);
    state_->setAutoFillBackground(true);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("tileBar"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(true);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(bar_);
    step_ = AddLabel(this, layout, "tileStep", Qt::AlignLeft | Qt::AlignTop);
    text_ = AddLabel(this, layout, "tileText", Qt::AlignLeft | Qt::AlignTop);
    advice_ = AddLabel(this, layout, "tileAdvice", Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    Show(content_);
}

bool StationTile::Show(const TileContent& c) {
    const bool first = name_->text().isEmpty() && c == TileContent{};
    if (c == content_ && !first)
        return false;
    // Only other words need the letters fitted again, not a bar that moves on.
    const bool reworded = first || c.step != content_.step || c.text != content_.text ||
                          c.advice != content_.advice || c.place != content_.place ||
                          (c.percent < 0) != (content_.percent < 0);
    const bool recoloured = first || c.tone != content_.tone;
    content_ = c;
    // Only what changed is set: a bar moving on is the most of what a tile is told, 64 tiles at
    // once, and every label set anew would be laid out and drawn anew.
    SetText(name_, c.name);
    SetText(place_, c.place);
    place_->setVisible(!c.place.empty() && c.place != c.name);
    SetText(state_, c.stateWord);
    bar_->setVisible(c.percent >= 0);
    if (bar_->value() != std::clamp(c.percent, 0, 100))
        bar_->setValue(std::clamp(c.percent, 0, 100));
    SetText(step_, c.step);
    step_->setVisible(!c.step.empty());
    SetText(text_, c.text);
    text_->setVisible(!c.text.empty());
    SetText(advice_, c.advice);
    advice_->setVisible(!c.advice.empty());
    const QString name = TileAccessibleName(c);
    if (name != accessibleName())
        setAccessibleName(name);
    const QString description = TileAccessibleDescription(c);
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        setToolTip(description);
    }
    if (recoloured)
        ApplyColours();
    if (reworded)
        FitFonts();
    update();
    return true;
}

void StationTile::ApplyColours() {
    const QColor fg = Foreground(content_.tone);
    for (QLabel* label : {name_, place_, state_, step_, text_, advice_}) {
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

void StationTile::FitFonts() {
    // From two metres a line wants about a fortieth of the distance: the tile decides how much
    // room there is, the smaller of its height and width sets the scale.
    const int scale = std::min(height(), width() * 10 / kTileAspectTenths);
    SetPixelSize(name_, scale / 7, true);
    SetPixelSize(place_, scale / 12, false);
    SetPixelSize(state_, scale / 6, true);
    SetPixelSize(bar_, scale / 12, false);
    bar_->setFixedHeight(std::max(scale / 9, kSmallestTextPx + 6));
    // The texts below the state take what room is left: long ones (a failure's remark) get
    // smaller letters rather than lose their end, down to the smallest readable size.
    int textPx = scale / 10;
    for (;;) {
        SetPixelSize(step_, textPx, false);
        SetPixelSize(text_, textPx, false);
        SetPixelSize(advice_, textPx, true);
        if (textPx <= kSmallestTextPx || layout()->totalHeightForWidth(width()) <= height())
            break;
        --textPx;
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
    FitFonts();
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
