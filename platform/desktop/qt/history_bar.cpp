#include "platform/desktop/qt/history_bar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cstdlib>

namespace qtdesk {

HistoryBar::HistoryBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    deferred_.setSingleShot(true);
    connect(&deferred_, &QTimer::timeout, this, [this] { sliderChange(SliderRangeChange); });
}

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
        // The style draws a slider's shadow and edges a little outside its rectangle, and its
        // rows alike away from its ends (the groove's too): what changes when it moves or
        // grows is about its two ends, where they were and are, not the length between.
        constexpr int edge = 3;
        const QRect around = now.slider.united(painted_.slider).adjusted(-edge, -edge, edge, edge);
        auto strip = [&around](int from, int to) {
            return QRect(around.left(), std::min(from, to) - edge, around.width(),
                         std::abs(to - from) + 1 + 2 * edge);
        };
        const bool sameAcross = now.slider.left() == painted_.slider.left() &&
                                now.slider.right() == painted_.slider.right();
        if (orientation() == Qt::Vertical && sameAcross) {
            update(QRegion(strip(painted_.slider.top(), now.slider.top())) +
                   QRegion(strip(painted_.slider.bottom(), now.slider.bottom())));
        } else {
            update(around);
        }
    }
}

void HistoryBar::showHistory(int rows, int value, int pageStep) {
    changing_ = true;
    wholeChange_ = false;
    setRange(0, rows);
    setPageStep(pageStep);
    setValue(value);
    changing_ = false;
    if (wholeChange_) {
        sliderChange(SliderOrientationChange);
        return;
    }
    // While lines pour in, what they change is shown a few times a second, with the change of
    // a later line (and so in the same paint as its text). The timer shows the last change once
    // no line follows: it starts again with every line held back, since a timer of its own
    // firing between lines would paint the bar alone, a whole round of the window system for
    // a few pixels.
    constexpr int gapMs = 200;
    if (sincePaint_.isValid() && sincePaint_.elapsed() < gapMs && !isSliderDown()) {
        deferred_.start(gapMs);
        return;
    }
    deferred_.stop();
    sliderChange(SliderRangeChange);
}

void HistoryBar::paintEvent(QPaintEvent* event) {
    painted_ = currentLook();
    paintedOnce_ = true;
    sincePaint_.start();
    // Hovered or pressed, the bar is drawn by the scroll bar itself, which knows which part
    // is lit; that is while the user works it, not while text arrives.
    if (underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    // Qt fills fewer than 96 lines at once on the spot. Each band is drawn whole into an image
    // of its own height (the style sets clips of its own, so a clip could not hold it to the
    // band), over the window colour the bar stands on.
    constexpr int bandHeight = 90;
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    for (const QRect& part : event->region()) {
        const QRect area = part & rect();
        for (int top = area.top(); top <= area.bottom(); top += bandHeight) {
            // The style's cost is in the lines it fills: a band is no taller than what it shows.
            const int height = std::min(bandHeight, area.bottom() + 1 - top);
            const QSize bandPixels = (QSizeF(width(), height) * ratio).toSize();
            if (band_.size() != bandPixels) {
                band_ = QImage(bandPixels, QImage::Format_RGB32);
                band_.setDevicePixelRatio(ratio);
            }
            band_.fill(palette().color(QPalette::Window));
            {
                QPainter bandPainter(&band_);
                bandPainter.translate(0, -top);
                style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &bandPainter, this);
            }
            painter.drawImage(QRectF(area.left(), top, area.width(), height), band_,
                              QRectF(area.left() * ratio, 0, area.width() * ratio, height * ratio));
        }
    }
}

void HistoryBar::resizeEvent(QResizeEvent* event) {
    paintedOnce_ = false;  // the next paint is of the whole bar anyway
    QScrollBar::resizeEvent(event);
}

}  // namespace qtdesk
