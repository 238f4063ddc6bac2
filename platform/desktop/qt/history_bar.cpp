#include "platform/desktop/qt/history_bar.h"

#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace qtdesk {

HistoryBar::HistoryBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

HistoryBar::Look HistoryBar::currentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = value() == minimum();
    look.atMaximum = value() == maximum();
    return look;
}

void HistoryBar::sliderChange(SliderChange change) {
    // A change of orientation, one before the first paint, one while the user drags (the
    // style draws the pressed slider) and one that reaches or leaves an end (the arrows show
    // it) repaint the whole bar; a slider that moved or resized repaints where it was and is.
    if (changing_) {
        wholeChange_ = wholeChange_ || change == SliderOrientationChange;
        return;
    }
    const Look now = currentLook();
    if (change == SliderOrientationChange || !paintedOnce_ || isSliderDown() ||
        now.atMinimum != painted_.atMinimum || now.atMaximum != painted_.atMaximum) {
        QScrollBar::sliderChange(change);
    } else if (now.slider != painted_.slider) {
        // The style draws a slider's shadow and edges a little outside its rectangle.
        constexpr int edge = 3;
        update(now.slider.united(painted_.slider).adjusted(-edge, -edge, edge, edge));
    }
}

void HistoryBar::showHistory(int rows, int value, int pageStep) {
    changing_ = true;
    wholeChange_ = false;
    setRange(0, rows);
    setPageStep(pageStep);
    setValue(value);
    changing_ = false;
    sliderChange(wholeChange_ ? SliderOrientationChange : SliderRangeChange);
}

void HistoryBar::paintEvent(QPaintEvent* event) {
    painted_ = currentLook();
    paintedOnce_ = true;
    QScrollBar::paintEvent(event);
}

void HistoryBar::resizeEvent(QResizeEvent* event) {
    paintedOnce_ = false;  // the next paint is of the whole bar anyway
    QScrollBar::resizeEvent(event);
}

}  // namespace qtdesk
