// The main window's text surface: a backing image that every drawing goes to, shown by the
// widget, with a blinking bar caret drawn over it while the surface has the focus. Events for
// the program are handed to the owner through the hooks; repaints the program asked for are
// collected until delivered.
#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/desktop_services.h"

namespace qtdesk {

class TerminalSurface : public QWidget {
    Q_OBJECT
  public:
    // The font and cell size are in device pixels; scale is the desktop's device pixels per
    // widget pixel. Everything the program sees of the surface (its size, drawing, the caret,
    // the mouse) is in device pixels, so that text is drawn at the desktop's own resolution.
    TerminalSurface(const QFont& font, platform::CellMetrics metrics, qreal scale, QWidget* parent);

    // The surface in device pixels.
    QRect deviceRect() const;
    // Another font and cell size (the window was resized or zoomed): everything drawn goes;
    // the program repaints the whole surface from its screen.
    void setCellFont(const QFont& font, platform::CellMetrics metrics);

    std::function<void(const QKeyEvent&)> onKeyPress;
    // A paste key (true: the middle button, which pastes the X selection).
    std::function<void(bool selection)> onPaste;
    // A zoom key: +1 larger, -1 smaller, 0 back to the size that fits the window.
    std::function<void(int step)> onZoom;
    std::function<void(bool gained)> onFocusChange;
    std::function<void()> onResized;
    std::function<void(platform::MouseAction, QPoint)> onMouse;
    std::function<void(int rows)> onWheel;

    const QImage& image() const { return image_; }
    // Blinking cells (the ANSI mode's SGR 5) show their text and their background alone in
    // turn, about twice a second; any later drawing of a cell ends its blinking.
    void drawCells(int x, int y, const uint8_t* text, int count, platform::Rgb foreground,
                   platform::Rgb background, bool blink = false);
    void scrollPixels(const QRect& area, int dx, int dy);
    // The characters drawn in whole cells, one line per cell row (code page 437 bytes, blank
    // where nothing stands): a debugging aid for the desktop tests.
    std::vector<std::string> cellText() const;
    // A picture over the text, clipped to the image; pixels 0xRRGGBB, top row first.
    void drawPicture(int x, int y, int width, int height, const uint32_t* pixels);

    // Repaints the program asked for (or that scrolling uncovered).
    void invalidate(const QRect& area, bool erase);
    // Takes the collected repaint: erases what needs erasing and answers its bounding
    // rectangle (empty when nothing was pending).
    QRect takeRepaint();

    // Drawing changes the image at once, and the caret calls change what the next paint draws
    // over it; the widget shows both when presented, so that a flood of board output is shown
    // a few dozen times a second, not once per write, and a line that hides the caret, writes
    // and shows the caret again is one paint. Presenting paints at once (no posted request and
    // no further round of the dispatcher); every change since the last one is in that paint.
    // What the surface changes by itself (the blink of the caret and of text, the focus) it
    // presents itself.
    void presentChanges();
    bool hasUnshownChanges() const { return !unshown_.isEmpty(); }

    void createCaret(int width, int height);
    void setCaretPosition(int x, int y);
    void setCaretBlinkTime(std::chrono::milliseconds interval);
    void showCaret();
    void hideCaret();
    // Whether the caret is on the surface at this moment (shown, focused, in its on phase).
    bool caretDrawn() const;
    QRect caretRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void ensureImageCovers(QSize size);
    // What each whole cell of the image holds, kept so that drawing a cell again as it stands
    // costs a comparison: a board that redraws its screen (every line that scrolls) changes
    // few of its cells, and only those are painted and shown.
    struct Cell {
        QRgb foreground = 0, background = 0;
        uint8_t byte = 0;
        bool drawn = false;   // text was drawn in this cell (what cellText reports)
        bool intact = false;  // its pixels are exactly byte in these colours
    };
    Cell* cellAt(int row, int column);
    void fitGrid();
    // Pixels of the area were changed by other means than drawing whole cells.
    void spoilCells(const QRect& area);
    QRect toWidget(const QRect& device) const;  // the widget pixels covering a device area
    void showLater(const QRect& device) { unshown_ += device; }
    const std::vector<uint8_t>& glyphCoverage(uint8_t byte, int phaseX, int phaseY);
    const std::vector<QRgb>& cellPixels(uint8_t byte, QRgb foreground, QRgb background, int phaseX,
                                        int phaseY);
    bool caretBlinks() const;
    void paintCells(int x, int y, const uint8_t* text, int count, QRgb foreground, QRgb background);
    void blinkText();
    void restartBlink();

    QFont font_;
    platform::CellMetrics metrics_;
    std::vector<Cell> grid_;  // row by row, gridColumns_ a row, covering the image
    int gridColumns_ = 0;
    int gridRows_ = 0;
    qreal scale_ = 1;
    int ascent_ = 0;
    QImage image_;
    // Coverage per byte; the shades have one per parity of the cell's position.
    std::array<std::vector<uint8_t>, 256> glyphCoverage_;
    std::array<std::vector<uint8_t>, 3 * 4> shadeCoverage_;
    // Finished cells by byte, colours and shade phase: a board uses few colour pairs, so
    // drawing a cell is mostly a copy of its rows.
    std::unordered_map<uint64_t, std::vector<QRgb>> cellCache_;
    QRegion pendingRepaint_;
    QRegion pendingErase_;
    QRegion unshown_;

    bool focused_ = false;
    bool caretExists_ = false;
    int caretHideCount_ = 1;
    QPoint caretPosition_;
    QSize caretSize_{2, 16};
    bool blinkPhaseOn_ = true;
    QTimer blinkTimer_;
    int wheelEighths_ = 0;  // wheel movement not yet worth a row

    struct BlinkingCell {
        uint8_t byte;
        QRgb foreground, background;
    };
    std::map<std::pair<int, int>, BlinkingCell> blinking_;  // by pixel (x, y) of the cell
    bool textShown_ = true;
    QTimer textBlinkTimer_;
};

}  // namespace qtdesk
