/*
 * Chooses the terminal's font size by measuring its cells, and keeps the text surface centred on a
 * black frame. The size is searched for in whole pixels, then changed by the zoom steps and
 * clamped again. On a resize the frame first tells its owner, who may set a new grid size, and
 * then places the surface.
 */
#include "platform/desktop/qt/terminal_fit.h"

#include <QFontMetrics>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace qtdesk {

platform::CellMetrics cellMetricsOf(const QFont& font) {
    const QFontMetrics fm(font);
    platform::CellMetrics metrics;
    // At least 1 in both directions, so that code dividing by the cell size never divides by zero.
    metrics.charWidth = std::max(1, fm.horizontalAdvance(QChar(u'M')));
    metrics.charHeight = std::max(1, fm.lineSpacing());
    return metrics;
}

namespace {

constexpr int smallestPixels = 6;
constexpr int largestPixels = 200;

QFont atPixels(const QFont& base, int pixels) {
    QFont font(base);
    font.setPixelSize(std::clamp(pixels, smallestPixels, largestPixels));
    return font;
}

bool fits(const QFont& font, QSize space) {
    const platform::CellMetrics cell = cellMetricsOf(font);
    return cell.charWidth * fittedColumns <= space.width() &&
           cell.charHeight * fittedRows <= space.height();
}

}  // namespace

QFont fittedFont(const QFont& base, QSize space, int zoomSteps) {
    // Cell sizes grow with the pixel size, so the largest fitting one is found by halving.
    int low = smallestPixels, high = largestPixels;
    while (low < high) {
        // Rounded up so that the loop ends: with low 6 and high 7 the middle is 7, while rounding
        // down would give 6 again and again. When no size fits, low stays at 6.
        const int middle = (low + high + 1) / 2;
        if (fits(atPixels(base, middle), space)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    const int steps = std::clamp(zoomSteps, -mostZoomSteps, mostZoomSteps);
    // A tenth per step, and at least a pixel per step.
    int pixels = int(std::lround(low * std::pow(1.1, steps)));
    // At small sizes a tenth rounds away: from 6 pixels, two steps give 7.26, rounded to 7, and
    // this raises it to 8.
    if (steps > 0) pixels = std::max(pixels, low + steps);
    if (steps < 0) pixels = std::min(pixels, low + steps);
    return atPixels(base, pixels);
}

SurfaceFrame::SurfaceFrame(QWidget* parent) : QWidget(parent) {
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

void SurfaceFrame::setGridSize(QSize size) {
    grid_ = size;
    placeSurface();
}

void SurfaceFrame::resizeEvent(QResizeEvent*) {
    if (onResized) onResized();
    placeSurface();
}

void SurfaceFrame::placeSurface() {
    if (surface_ == nullptr || !grid_.isValid()) return;
    // A grid of 960 x 576 in a frame of 1000 x 600 is placed at 20, 12; a larger grid is cut to
    // the frame.
    const QSize shown = grid_.boundedTo(size());
    surface_->setGeometry((width() - shown.width()) / 2, (height() - shown.height()) / 2,
                          shown.width(), shown.height());
}

}  // namespace qtdesk
