// The scroll bar at the right of the terminal that shows where the view stands in the history.
// Every line that scrolls off the top changes its range, so it would be drawn again with every
// line of text; drawing the style's bar costs far more than the line (Qt's raster painter hands
// each tall fill to its thread pool), so it is repainted only where a change shows: where the
// slider was and is when it moved or resized by a pixel, the whole bar when an end is reached
// or left.
#pragma once

#include <QRect>
#include <QScrollBar>

namespace qtdesk {

class HistoryBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit HistoryBar(QWidget* parent);
    // The range 0 .. rows with the view at value, set as one change (the range and the value
    // set one after the other would each be shown).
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
    bool changing_ = false;
    bool wholeChange_ = false;  // a change while changing_ that repaints the whole bar
};

}  // namespace qtdesk
