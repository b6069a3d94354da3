#pragma once
// One slot of the station as a tile the operator reads from across the bench: the slot's name and
// where it sits, its state as a word on a colour (the word is always there: the colour alone says
// nothing to someone who cannot tell red from green), the step and percentage while it runs, the
// final text and what to do. The text grows with the tile; on a small tile the state word and a
// failure's status stay whole and the other lines give way, cut after a whole word or left out,
// by how much the operator needs them. A tile takes the keyboard focus, and its accessible name,
// description and tool tip carry everything it has to say, also what found no room.

#include "app/StationTexts.h"

#include <QFrame>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;

namespace klx {

// What a tile shows, in the model's words (SlotTileLines and the texts beside them).
struct TileContent {
    SlotState state = SlotState::Empty;
    // Most important first: a small tile drops lines from the end, never the name, the state
    // word or a failure's status.
    std::vector<TileLine> lines;
    int32_t percent = -1; // 0..100 while a bar is shown, else -1
    std::string toolTip;  // every line
    std::string spoken;   // the whole tile in sentences for a screen reader

    // The text of the line of that role; empty when the tile has none.
    std::string Line(TileLineRole role) const;

    bool operator==(const TileContent&) const = default;
};

class StationTile : public QFrame {
    Q_OBJECT

public:
    explicit StationTile(QWidget* parent = nullptr);

    // False when the tile showed that already (nothing is drawn again).
    bool Show(const TileContent& content);
    const TileContent& Content() const { return content_; }

    QLabel* NameLabel() const { return name_; }
    QLabel* StateLabel() const { return state_; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* PulledLabel() const { return pulled_; }
    QLabel* StepLabel() const { return step_; }
    QLabel* AdviceLabel() const { return advice_; }
    QLabel* TextLabel() const { return text_; }
    QLabel* RemarkLabel() const { return remark_; }
    QLabel* PlaceLabel() const { return place_; }
    // The label a line of that role is shown in.
    QLabel* LabelOf(TileLineRole role) const;
    QProgressBar* Bar() const { return bar_; }

    // Background and foreground of a state (for the tests and the guide: the words never depend
    // on them).
    static QColor Background(SlotState state);
    static QColor Foreground(SlotState state);

signals:
    // An arrow key on the focused tile: where the focus should go, in columns and rows.
    void moveFocus(int columns, int rows);
    // The tile has been drawn (the window measures how soon a change reaches the screen).
    void painted();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // Sizes the letters for the tile and places the lines that fit.
    void Arrange();
    void ApplyColours();

    TileContent content_;
    bool arranged_ = false;
    QLabel* name_;
    QLabel* state_;
    QLabel* status_;
    QLabel* pulled_;
    QProgressBar* bar_;
    QLabel* step_;
    QLabel* advice_;
    QLabel* text_;
    QLabel* remark_;
    QLabel* place_;
};

// The name and the state word: what a screen reader says first.
QString TileAccessibleName(const TileContent& content);

} // namespace klx
