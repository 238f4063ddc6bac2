// The scroll bar at the right of the terminal that shows where the view stands in the history.
// Every line that scrolls off the top changes its range, so it would be drawn again with every
// line of text, and drawing the style's bar costs far more than the line. So:
// - the program's changes are shown a few times a second at most;
// - it is repainted only where a change shows: where the slider was and is when it moved or
//   resized by a pixel, the whole bar when an end is reached or left;
// - the style draws it in bands a few dozen pixels high. Qt's raster painter hands every fill
//   taller than about a hundred lines to its thread pool in pieces, and for a bar a few pixels
//   wide waking those threads costs far more than the fill itself.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QScrollBar>
#include <QTimer>

namespace qtdesk {

class HistoryBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit HistoryBar(QWidget* parent);
    // The range 0 .. rows with the view at value, set as one change (the range and the value
    // set one after the other would each be shown), and shown within two fifths of a second.
    void showHistory(int rows, int value, int pageStep);

  protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // What the bar looked like when last painted.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look currentLook() const;
    Look painted_;
    bool paintedOnce_ = false;
    QImage band_;
    QElapsedTimer sincePaint_;
    QTimer deferred_;  // shows a change held back
    bool changing_ = false;
    bool wholeChange_ = false;  // a change while changing_ that repaints the whole bar
};

}  // namespace qtdesk
