// The terminal's cells sized to the window: the largest font whose whole cells fit 80 columns
// and 24 rows into the space the window gives, changed by the user's zoom steps, and the frame
// that holds the text surface centred in that space.
#pragma once

#include <QFont>
#include <QSize>
#include <QWidget>
#include <functional>

#include "platform/desktop_services.h"

namespace qtdesk {

inline constexpr int fittedColumns = 80, fittedRows = 24;
inline constexpr int mostZoomSteps = 8;

// The cell size of a font (device pixels): the advance of "M" and the line spacing.
platform::CellMetrics cellMetricsOf(const QFont& font);

// The font (the family and hinting of base) whose cells fill space (device pixels) best with
// 80 x 24 whole cells, then zoomSteps larger (or smaller, when negative) by a tenth each. Never
// below 6 pixels.
QFont fittedFont(const QFont& base, QSize space, int zoomSteps);

// The widget beside the history bar: black, with the text surface centred in it at the size
// of the grid (or the whole frame, when the grid is larger: the program then scrolls).
class SurfaceFrame : public QWidget {
  public:
    explicit SurfaceFrame(QWidget* parent);
    void setSurface(QWidget* surface) { surface_ = surface; }
    // The grid's size in widget pixels; places the surface.
    void setGridSize(QSize size);
    std::function<void()> onResized;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeSurface();
    QWidget* surface_ = nullptr;
    QSize grid_;
};

}  // namespace qtdesk
