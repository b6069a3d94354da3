#pragma once
// One slot of the station as a tile the operator reads from across the bench: the slot's name and
// where it sits, its state as a word on a colour (the word is always there: the colour alone says
// nothing to someone who cannot tell red from green), the step and percentage while it runs, the
// final text and what to do. The text grows with the tile; on a small tile the state word and a
// failure's status stay whole and the other lines give way, cut after a whole word or left out,
// by how much the operator needs them. A tile takes the keyboard focus, and its accessible name,
// description and tool tip carry everything it has to say, also what found no room.

#include <QFrame>
#include <QString>

#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;

namespace klx {

// The colour family of a state.
enum class TileTone { Empty, Present, Working, Waiting, Passed, Failed };

// What a tile shows, already in words.
struct TileContent {
    std::string name;      // the slot's name, or its port
    std::string place;     // where it sits (port, USB position); may be empty
    std::string stateWord; // "Passed", "Failed", ...
    std::string status;    // "Status 11" on a failure; empty otherwise
    TileTone tone = TileTone::Empty;
    std::string step;     // the step going on; empty when none
    int32_t percent = -1; // 0..100 while a bar is shown, else -1
    std::string text;     // the final text or a remark
    std::string advice;   // what the operator should do; empty when nothing
    // The whole tile in sentences for a screen reader; empty: made from the parts above.
    std::string spoken;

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
    QLabel* StepLabel() const { return step_; }
    QLabel* TextLabel() const { return text_; }
    QLabel* AdviceLabel() const { return advice_; }
    QProgressBar* Bar() const { return bar_; }

    // Background and foreground of a tone (for the tests and the guide: the words never depend
    // on them).
    static QColor Background(TileTone tone);
    static QColor Foreground(TileTone tone);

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
    QLabel* name_;
    QLabel* place_;
    QLabel* state_;
    QLabel* status_;
    QProgressBar* bar_;
    QLabel* step_;
    QLabel* text_;
    QLabel* advice_;
};

// "A1, Passed": what a screen reader says first.
QString TileAccessibleName(const TileContent& content);
// The spoken text, else every line of the tile in reading order.
QString TileAccessibleDescription(const TileContent& content);

} // namespace klx
