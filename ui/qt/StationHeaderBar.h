#pragma once
// The line above the station's tiles: the image in use with its short fingerprint and signature
// state, the tally, the run log's path, and a problem that stops the station in words of its own
// (a run log that cannot be written). Start and Stop stand at its right and stay on the screen:
// a line longer than the room is cut (a path in its middle, the file's name kept) or, for the
// problem, wrapped, and the whole of it is in the line's tool tip.

#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

namespace klx {

struct HeaderContent {
    std::string image;   // "KLX56 V2.00 · SHA-256 1a2b3c4d · signed (key …)"
    std::string tally;   // "Passed 3 · Failed 1 · Retried 2 · 40 per hour"
    std::string log;     // "Run log: PATH"
    std::string status;  // what the station does: waits for Start, updates, closes
    std::string problem; // empty when none
    bool startEnabled = false;
    bool stopEnabled = false;

    bool operator==(const HeaderContent&) const = default;
};

class StationHeaderBar : public QWidget {
    Q_OBJECT

public:
    explicit StationHeaderBar(QWidget* parent = nullptr);

    void Show(const HeaderContent& content);

    QLabel* ImageLabel() const { return image_; }
    QLabel* TallyLabel() const { return tally_; }
    QLabel* LogLabel() const { return log_; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* ProblemLabel() const { return problem_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // The lines as the width allows.
    void Fit();

    HeaderContent content_;
    QLabel* image_;
    QLabel* tally_;
    QLabel* log_;
    QLabel* status_;
    QLabel* problem_;
    QPushButton* start_;
    QPushButton* stop_;
};

} // namespace klx
