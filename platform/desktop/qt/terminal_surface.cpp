/*
 * Keeps the terminal's picture in an off-screen image of device pixels, beside a grid that
 * remembers which byte and colours stand in each cell. Drawing calls change the image and gather
 * the touched area in unshown_; presentChanges then repaints that area on the widget. In the other
 * direction, invalidate gathers areas the program must draw again, and takeRepaint hands them
 * over. The caret is never part of the image: paintEvent inverts it on top. Keys, mouse and wheel
 * go out through callbacks, with mouse positions in device pixels.
 */
#include "platform/desktop/qt/terminal_surface.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/desktop/qt/code_page_437.h"
#include "platform/desktop/qt/key_mapping.h"
#include "platform/desktop/qt/line_art.h"

namespace qtdesk {

TerminalSurface::TerminalSurface(const QFont& font, platform::CellMetrics metrics, qreal scale,
                                 QWidget* parent)
    : QWidget(parent), font_(font), metrics_(metrics), scale_(scale > 0 ? scale : 1) {
    ascent_ = QFontMetrics(font_).ascent();
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the widget before a paint, since paintEvent covers the area from the
    // image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A starting size of 80 x 30 cells; the image grows later when drawing or a resize needs more.
    ensureImageCovers(QSize(metrics_.charWidth * 80, metrics_.charHeight * 30));
    textBlinkTimer_.setInterval(500);
    connect(&textBlinkTimer_, &QTimer::timeout, this, [this] { blinkText(); });
    blinkTimer_.setInterval(530);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        blinkPhaseOn_ = !blinkPhaseOn_;
        showLater(caretRect());
        presentChanges();
    });
}

void TerminalSurface::setCellFont(const QFont& font, platform::CellMetrics metrics) {
    font_ = font;
    metrics_ = metrics;
    ascent_ = QFontMetrics(font_).ascent();
    // The cached coverage and pixels have the old cell's dimensions and must go together with the
    // metrics, or paintCells would copy rows of the wrong length.
    for (auto& coverage : glyphCoverage_) coverage.clear();
    for (auto& coverage : shadeCoverage_) coverage.clear();
    cellCache_.clear();
    grid_.clear();
    // Zero counts make fitGrid build a new grid even when the new cell size gives the same number
    // of columns and rows.
    gridColumns_ = gridRows_ = 0;
    image_.fill(Qt::black);
    ensureImageCovers(QSize(metrics_.charWidth * 80, metrics_.charHeight * 30));
    // Needed even after the line above, because ensureImageCovers returns early, without fitting
    // the grid, when the image is already large enough.
    fitGrid();
    update();
}

QRect TerminalSurface::deviceRect() const {
    return QRect(0, 0, int(width() * scale_), int(height() * scale_));
}

// Rounds outward so that no changed device pixel is missed. At scale 1.5, device columns 4 to 9
// become widget columns 2 to 6. QRect's right and bottom are inclusive, hence the 1 added before
// dividing and taken off afterwards.
QRect TerminalSurface::toWidget(const QRect& device) const {
    if (scale_ == 1) return device;
    const int left = int(std::floor(device.left() / scale_));
    const int top = int(std::floor(device.top() / scale_));
    const int right = int(std::ceil((device.right() + 1) / scale_));
    const int bottom = int(std::ceil((device.bottom() + 1) / scale_));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The image only grows, and each side separately: asking for 900 x 300 of a 640 x 480 image gives
// 900 x 480. Old pixels keep their place. Growing replaces both the image and possibly the grid,
// so pointers into either must be taken after this call.
void TerminalSurface::ensureImageCovers(QSize size) {
    if (image_.width() >= size.width() && image_.height() >= size.height()) return;
    QImage grown(size.expandedTo(image_.size()), QImage::Format_RGB32);
    grown.fill(Qt::black);
    if (!image_.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(grown);
    fitGrid();
}

void TerminalSurface::fitGrid() {
    const int w = std::max(1, metrics_.charWidth), h = std::max(1, metrics_.charHeight);
    // Rounded up, so a cell cut by the image's edge has an entry too: 645 pixels at 8 per cell
    // make 81 columns.
    const int columns = (image_.width() + w - 1) / w, rows = (image_.height() + h - 1) / h;
    if (columns == gridColumns_ && rows == gridRows_) return;
    std::vector<Cell> grown(size_t(columns) * size_t(rows));
    for (int row = 0; row < std::min(rows, gridRows_); ++row) {
        for (int column = 0; column < std::min(columns, gridColumns_); ++column) {
            // Copied cell by cell because a new column count changes where each row begins in the
            // vector.
            grown[size_t(row) * columns + column] = grid_[size_t(row) * gridColumns_ + column];
        }
    }
    grid_ = std::move(grown);
    gridColumns_ = columns;
    gridRows_ = rows;
}

// Gives null outside the grid. The pointer holds until fitGrid or scrollPixels replaces the grid.
TerminalSurface::Cell* TerminalSurface::cellAt(int row, int column) {
    if (row < 0 || column < 0 || row >= gridRows_ || column >= gridColumns_) return nullptr;
    return &grid_[size_t(row) * gridColumns_ + column];
}

// Marks each cell the area touches as no longer showing its recorded text, so the next drawCells
// paints it even if the text is the same. With cells 8 wide, pixels 10 to 20 touch columns 1 and
// 2. The byte itself stays for cellText.
void TerminalSurface::spoilCells(const QRect& area) {
    const int w = std::max(1, metrics_.charWidth), h = std::max(1, metrics_.charHeight);
    const QRect clip = area.intersected(image_.rect());
    if (clip.isEmpty()) return;
    for (int row = clip.top() / h; row <= clip.bottom() / h; ++row) {
        for (int column = clip.left() / w; column <= clip.right() / w; ++column) {
            if (Cell* cell = cellAt(row, column)) cell->intact = false;
        }
    }
}

// How much of each pixel of a cell a glyph covers, rendered once per byte with the
// terminal's font and clipped to the cell; line art is the cell's own geometry instead.
const std::vector<uint8_t>& TerminalSurface::glyphCoverage(uint8_t byte, int phaseX, int phaseY) {
    const int w = metrics_.charWidth, h = metrics_.charHeight;
    if (byte >= 0xB0 && byte <= 0xB2) {
        // The three shades are kept once for each parity of the cell's left and top pixel, twelve
        // entries in all: 0xB1 with phases 1 and 0 is entry 6.
        std::vector<uint8_t>& shade = shadeCoverage_[(byte - 0xB0) * 4 + phaseX * 2 + phaseY];
        if (shade.empty()) shade = lineArtCoverage(byte, w, h, phaseX, phaseY);
        return shade;
    }
    std::vector<uint8_t>& coverage = glyphCoverage_[byte];
    // An empty vector means not rendered yet; setCellFont relies on this when it clears the
    // entries.
    if (!coverage.empty()) return coverage;
    if (isLineArt(byte)) {
        coverage = lineArtCoverage(byte, w, h);
        return coverage;
    }
    QImage glyph(w, h, QImage::Format_Grayscale8);
    glyph.fill(0);
    // Space and zero leave the coverage at 0 throughout, which cellPixels turns into plain
    // background.
    if (byte != ' ' && byte != 0) {
        QPainter painter(&glyph);
        painter.setFont(font_);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(0, ascent_), QString(QChar(cp437Glyph(byte))));
    }
    coverage.resize(size_t(w) * size_t(h));
    // Copied line by line because QImage pads its scan lines to four bytes: a cell 9 wide has
    // lines of 12.
    for (int y = 0; y < h; ++y) {
        const uchar* line = glyph.constScanLine(y);
        std::copy(line, line + w, coverage.begin() + ptrdiff_t(y) * w);
    }
    return coverage;
}

const std::vector<QRgb>& TerminalSurface::cellPixels(uint8_t byte, QRgb foreground, QRgb background,
                                                     int phaseX, int phaseY) {
    constexpr size_t cacheLimit = 8192;
    const bool shade = byte >= 0xB0 && byte <= 0xB2;
    // Other bytes look the same at every position, so dropping the phase lets them share one cache
    // entry.
    if (!shade) phaseX = phaseY = 0;
    // The parts do not overlap: the byte takes bits 0 to 7, the phases 8 and 9, the foreground 10
    // to 33 and the background 34 to 57. Alpha is masked off to fit.
    const uint64_t key = uint64_t(byte) | uint64_t(phaseX) << 8 | uint64_t(phaseY) << 9 |
                         uint64_t(foreground & 0xFFFFFF) << 10 |
                         uint64_t(background & 0xFFFFFF) << 34;
    auto found = cellCache_.find(key);
    if (found != cellCache_.end()) return found->second;
    // The whole cache is dropped when full, so a returned reference is good only until the next
    // call.
    if (cellCache_.size() >= cacheLimit) cellCache_.clear();
    const std::vector<uint8_t>& coverage = glyphCoverage(byte, phaseX, phaseY);
    const int fr = qRed(foreground), fg = qGreen(foreground), fb = qBlue(foreground);
    const int br = qRed(background), bg = qGreen(background), bb = qBlue(background);
    std::vector<QRgb> pixels(coverage.size());
    for (size_t i = 0; i < coverage.size(); ++i) {
        const int k = coverage[i];
        // Mixes the two colours by coverage: from background 0 to foreground 255, a coverage of
        // 128 gives 128. The ends take the given colours unchanged.
        pixels[i] = k == 0     ? background
                    : k == 255 ? foreground
                               : qRgb(br + (fr - br) * k / 255, bg + (fg - bg) * k / 255,
                                      bb + (fb - bb) * k / 255);
    }
    return cellCache_.emplace(key, std::move(pixels)).first->second;
}

void TerminalSurface::drawCells(int x, int y, const uint8_t* text, int count,
                                platform::Rgb foreground, platform::Rgb background, bool blink) {
    if (count <= 0) return;
    const int w = metrics_.charWidth, h = metrics_.charHeight;
    const QRgb foregroundPixel = qRgb(foreground.red, foreground.green, foreground.blue);
    const QRgb backgroundPixel = qRgb(background.red, background.green, background.blue);
    // Blinking cells are remembered by their pixel position, and steady text drawn later at the
    // same position takes them out again. The timer runs only while there may be something to
    // blink.
    if (blink) {
        for (int i = 0; i < count; ++i) {
            blinking_[{x + i * w, y}] = BlinkingCell{text[i], foregroundPixel, backgroundPixel};
        }
        if (!textBlinkTimer_.isActive()) textBlinkTimer_.start();
    } else if (!blinking_.empty()) {
        for (int i = 0; i < count; ++i) blinking_.erase({x + i * w, y});
    }
    const bool aligned = x % w == 0 && y % h == 0 && x >= 0 && y >= 0;
    // Text off the cell grid, or blinking, is painted without comparison. In the hidden phase
    // blinking text is drawn in its background colour, so that it joins the rest at the next tick.
    if (!aligned || blink) {
        paintCells(x, y, text, count, blink && !textShown_ ? backgroundPixel : foregroundPixel,
                   backgroundPixel);
        if (aligned) {
            for (int i = 0; i < count; ++i) {
                if (Cell* cell = cellAt(y / h, x / w + i)) {
                    *cell = Cell{foregroundPixel, backgroundPixel, text[i], true, false};
                }
            }
        } else {
            spoilCells(QRect(x, y, count * w, h));
        }
        return;
    }
    // Must come before cellAt is used, since growing can replace the grid.
    ensureImageCovers(QSize(x + count * w, y + h));
    // Runs of cells that differ from what stands there are painted; the rest are left alone.
    const int row = y / h, column = x / w;
    int run = -1;
    // Goes one step past the end so that a run reaching the last cell is painted too. Drawing
    // "ABCD" over an intact "ABXD" in the same colours paints just the third cell.
    for (int i = 0; i <= count; ++i) {
        Cell* cell = i < count ? cellAt(row, column + i) : nullptr;
        const bool same = cell != nullptr && cell->intact && cell->byte == text[i] &&
                          cell->foreground == foregroundPixel &&
                          cell->background == backgroundPixel;
        if (i < count && !same) {
            if (run < 0) run = i;
            if (cell != nullptr)
                *cell = Cell{foregroundPixel, backgroundPixel, text[i], true, true};
            continue;
        }
        if (run >= 0) {
            paintCells(x + run * w, y, text + run, i - run, foregroundPixel, backgroundPixel);
            run = -1;
        }
    }
}

void TerminalSurface::blinkText() {
    textShown_ = !textShown_;
    // With nothing left to blink the timer stops, and the phase returns to shown so that the next
    // blinking text starts visible.
    if (blinking_.empty()) {
        textShown_ = true;
        textBlinkTimer_.stop();
        return;
    }
    for (const auto& [place, cell] : blinking_) {
        paintCells(place.first, place.second, &cell.byte, 1,
                   textShown_ ? cell.foreground : cell.background, cell.background);
    }
    presentChanges();
}

void TerminalSurface::paintCells(int x, int y, const uint8_t* text, int count, QRgb foregroundPixel,
                                 QRgb backgroundPixel) {
    const int w = metrics_.charWidth, h = metrics_.charHeight;
    const QRect span(x, y, count * w, h);
    ensureImageCovers(QSize(span.right() + 1, span.bottom() + 1));
    const QRect visible = span.intersected(image_.rect());
    if (visible.isEmpty()) return;
    // Taken after ensureImageCovers, which may have replaced the image.
    uchar* bits = image_.bits();
    const qsizetype bytesPerLine = image_.bytesPerLine();
    for (int i = 0; i < count; ++i) {
        const int cellLeft = x + i * w;
        // A cell cut by the image's edge is copied in part: with cells 8 wide and x at -3, the
        // first cell skips 3 pixels of each row and copies 5.
        const int left = std::max(cellLeft, visible.left());
        const int right = std::min(cellLeft + w, visible.right() + 1);
        if (left >= right) continue;
        const std::vector<QRgb>& pixels =
            cellPixels(text[i], foregroundPixel, backgroundPixel, cellLeft & 1, y & 1);
        const size_t bytes = size_t(right - left) * sizeof(QRgb);
        for (int py = visible.top(); py <= visible.bottom(); ++py) {
            auto* line = reinterpret_cast<QRgb*>(bits + py * bytesPerLine);
            std::memcpy(line + left, pixels.data() + ptrdiff_t(py - y) * w + (left - cellLeft),
                        bytes);
        }
    }
    unshown_ += visible;
}

// Unlike text, a picture does not make the image grow; what lies outside is cut off. The pixels
// are rows from top to bottom, each width long.
void TerminalSurface::drawPicture(int x, int y, int width, int height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0 || pixels == nullptr) return;
    const QRect visible = QRect(x, y, width, height).intersected(image_.rect());
    if (visible.isEmpty()) return;
    uchar* bits = image_.bits();
    const qsizetype bytesPerLine = image_.bytesPerLine();
    for (int py = visible.top(); py <= visible.bottom(); ++py) {
        auto* line = reinterpret_cast<QRgb*>(bits + py * bytesPerLine);
        // Shifted back by x so that the image's own column px also indexes the source row.
        const uint32_t* source = pixels + ptrdiff_t(py - y) * width - x;
        for (int px = visible.left(); px <= visible.right(); ++px) {
            line[px] = 0xFF000000u | (source[px] & 0xFFFFFFu);
        }
    }
    unshown_ += visible;
    // The picture has covered the text, so the cells under it must not count as unchanged.
    spoilCells(visible);
}

// Moves the pixels within the area by dx and dy, positive meaning right and down, and the grid's
// cells with them. The strip left uncovered is queued for the program through invalidate; the
// screen changes only at the next presentChanges.
void TerminalSurface::scrollPixels(const QRect& area, int dx, int dy) {
    // The cells that blink are drawn again by the repaint that follows a scroll.
    blinking_.clear();
    const QRect clip = area.intersected(image_.rect());
    if (clip.isEmpty() || (dx == 0 && dy == 0)) return;
    {
        // The cells inside the area move with the pixels; what they uncover is unknown until
        // the program draws it again. A cell the area's edge cuts through keeps its text, not
        // its pixels.
        const int w = metrics_.charWidth, h = metrics_.charHeight;
        auto inside = [&](int row, int column) {
            return clip.contains(QRect(column * w, row * h, w, h));
        };
        // Cells can follow the pixels only over whole cells: at a cell height of 16, a dy of -16
        // moves them one row up, while a dy of -10 resets every cell inside the area.
        const bool wholeCells = dx % w == 0 && dy % h == 0;
        // Written into a copy while cellAt still reads the old grid, so the order of the loop does
        // not matter.
        std::vector<Cell> moved = grid_;
        for (int row = 0; row < gridRows_; ++row) {
            for (int column = 0; column < gridColumns_; ++column) {
                Cell& cell = moved[size_t(row) * gridColumns_ + column];
                if (!inside(row, column)) {
                    if (clip.intersects(QRect(column * w, row * h, w, h))) cell.intact = false;
                    continue;
                }
                const int fromRow = row - (wholeCells ? dy / h : 0);
                const int fromColumn = column - (wholeCells ? dx / w : 0);
                const Cell* from = wholeCells && inside(fromRow, fromColumn)
                                       ? cellAt(fromRow, fromColumn)
                                       : nullptr;
                cell = from != nullptr ? *from : Cell{};
            }
        }
        grid_.swap(moved);
    }
    // The part whose destination also lies inside the area. For rows 0 to 479 and a dy of -16 it
    // is rows 16 to 479, which land on 0 to 463 and leave 464 to 479 uncovered.
    const QRect source = clip.translated(-dx, -dy).intersected(clip);
    if (!source.isEmpty()) {
        // Rows are moved in the order that never overwrites a row still to be moved.
        const int rows = source.height();
        const size_t bytes = size_t(source.width()) * sizeof(QRgb);
        for (int n = 0; n < rows; ++n) {
            const int r = dy > 0 ? rows - 1 - n : n;
            const auto* from =
                reinterpret_cast<const QRgb*>(image_.constScanLine(source.top() + r));
            auto* to = reinterpret_cast<QRgb*>(image_.scanLine(source.top() + r + dy));
            // memmove, because with a dy of 0 the source and destination share a row and may
            // overlap.
            std::memmove(to + source.left() + dx, from + source.left(), bytes);
        }
    }
    // What the move uncovered is repainted by the program.
    const QRegion uncovered = QRegion(clip) - QRegion(source.translated(dx, dy));
    for (const QRect& r : uncovered) invalidate(r, true);
    unshown_ += clip;
}

// Gives the recorded text as bytes, not Unicode, for at most 201 rows and 401 columns. Rows and
// lines end at the last drawn cell, and gaps become spaces: a lone "A" in row 2, column 3 gives
// two empty rows and then three spaces and the "A".
std::vector<std::string> TerminalSurface::cellText() const {
    std::vector<std::string> rows;
    for (int r = 0; r < std::min(gridRows_, 201); ++r) {
        for (int c = 0; c < std::min(gridColumns_, 401); ++c) {
            const Cell& cell = grid_[size_t(r) * gridColumns_ + c];
            if (!cell.drawn) continue;
            if (rows.size() <= size_t(r)) rows.resize(size_t(r) + 1);
            std::string& row = rows[size_t(r)];
            if (row.size() <= size_t(c)) row.resize(size_t(c) + 1, ' ');
            row[size_t(c)] = cell.byte == 0 ? ' ' : char(cell.byte);
        }
    }
    return rows;
}

// Only notes the area; the black fill waits for takeRepaint, so the old pixels stay in the image
// until then.
void TerminalSurface::invalidate(const QRect& area, bool erase) {
    pendingRepaint_ += area;
    if (erase) pendingErase_ += area;
}

// Hands the program one rectangle around everything pending and forgets it, so the caller must
// draw that whole rectangle. The erasing happens here, before the program draws, and spoils the
// cells so that unchanged text is painted again over the black.
QRect TerminalSurface::takeRepaint() {
    if (pendingRepaint_.isEmpty()) return {};
    if (!pendingErase_.isEmpty()) {
        QPainter painter(&image_);
        for (const QRect& r : pendingErase_) {
            painter.fillRect(r, Qt::black);
            spoilCells(r);
        }
    }
    const QRect bounds = pendingRepaint_.boundingRect();
    unshown_ += pendingRepaint_;
    pendingRepaint_ = QRegion();
    pendingErase_ = QRegion();
    return bounds;
}

void TerminalSurface::presentChanges() {
    if (unshown_.isEmpty()) return;
    if (scale_ == 1) {
        // repaint runs paintEvent before it returns, so the area can be forgotten afterwards.
        repaint(unshown_);
    } else {
        QRegion widgetArea;
        for (const QRect& r : unshown_) widgetArea += toWidget(r);
        repaint(widgetArea);
    }
    unshown_ = QRegion();
}

void TerminalSurface::createCaret(int width, int height) {
    // The old caret's place is marked while its size and state are still known.
    if (caretDrawn()) showLater(caretRect());
    caretExists_ = true;
    caretHideCount_ = 1;  // a new caret starts hidden
    caretSize_ = QSize(width, height);
    blinkTimer_.stop();
}

void TerminalSurface::setCaretPosition(int x, int y) {
    // Marks the old place before the position changes; restartBlink marks the new one and shows
    // the caret at once, so it stays visible while it moves.
    showLater(caretRect());
    caretPosition_ = QPoint(x, y);
    restartBlink();
}

void TerminalSurface::setCaretBlinkTime(std::chrono::milliseconds interval) {
    blinkTimer_.setInterval(std::max(interval, std::chrono::milliseconds{50}));
}

// Hiding is counted: after two calls of hideCaret it takes two of showCaret to bring the caret
// back. Surplus calls are ignored, so the count does not fall below zero.
void TerminalSurface::showCaret() {
    if (!caretExists_ || caretHideCount_ == 0) return;
    if (--caretHideCount_ == 0) restartBlink();
}

void TerminalSurface::hideCaret() {
    if (!caretExists_) return;
    // Only the step from shown to hidden stops the blinking and marks the place; further calls
    // just raise the count.
    if (caretHideCount_++ == 0) {
        blinkTimer_.stop();
        showLater(caretRect());
    }
}

// As with the desktop's one caret, only the surface with the focus shows it and blinks it.
bool TerminalSurface::caretBlinks() const {
    return caretExists_ && caretHideCount_ == 0 && focused_;
}

bool TerminalSurface::caretDrawn() const {
    return caretBlinks() && blinkPhaseOn_;
}

void TerminalSurface::restartBlink() {
    blinkPhaseOn_ = true;
    if (caretBlinks()) {
        // Starting a running timer begins its interval anew, so the caret stays on for a full
        // interval from now.
        blinkTimer_.start();
    } else {
        blinkTimer_.stop();
    }
    showLater(caretRect());
}

QRect TerminalSurface::caretRect() const {
    return QRect(caretPosition_, caretSize_);
}

void TerminalSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& r : event->region()) {
        if (scale_ == 1) {
            painter.drawImage(r.topLeft(), image_, r);
        } else {
            // The image holds device pixels: it goes onto the device one to one.
            painter.drawImage(
                QRectF(r), image_,
                QRectF(r.x() * scale_, r.y() * scale_, r.width() * scale_, r.height() * scale_));
        }
    }
    if (caretDrawn()) {
        // Exclusive-or with white inverts what was just drawn from the image. Painting the same
        // place again from the image removes the caret, so the image needs no restoring.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        const QRect c = caretRect();
        painter.fillRect(
            QRectF(c.x() / scale_, c.y() / scale_, c.width() / scale_, c.height() / scale_),
            Qt::white);
    }
}

void TerminalSurface::resizeEvent(QResizeEvent*) {
    // The image grows before the owner is told, so that drawing from the callback finds room.
    ensureImageCovers(deviceRect().size());
    if (onResized) onResized();
}

void TerminalSurface::keyPressEvent(QKeyEvent* event) {
    // Paste keys and zoom keys are taken first and do not reach onKeyPress, even when their own
    // callback is unset.
    if (isPasteKey(*event)) {
        if (onPaste) onPaste(false);
        return;
    }
    if (const std::optional<int> step = zoomStep(*event)) {
        if (onZoom) onZoom(*step);
        return;
    }
    if (onKeyPress) onKeyPress(*event);
}

void TerminalSurface::focusInEvent(QFocusEvent* event) {
    // A menu dropping down does not take the focus from the terminal.
    if (event->reason() == Qt::PopupFocusReason) return;
    // Set before restartBlink, which asks caretBlinks and so depends on the focus.
    focused_ = true;
    restartBlink();
    presentChanges();
    if (onFocusChange) onFocusChange(true);
}

void TerminalSurface::focusOutEvent(QFocusEvent* event) {
    if (event->reason() == Qt::PopupFocusReason) return;
    focused_ = false;
    // Without the focus this stops the timer and marks the caret's place; presentChanges then
    // paints the image there without it.
    restartBlink();
    presentChanges();
    if (onFocusChange) onFocusChange(false);
}

// Tab is a key for the board, not a move between widgets.
bool TerminalSurface::focusNextPrevChild(bool) {
    return false;
}

void TerminalSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        // True tells the owner that the paste came from the middle button; the paste keys pass
        // false.
        if (onPaste) onPaste(true);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    if (onMouse) onMouse(platform::MouseAction::Press, (event->position() * scale_).toPoint());
}

void TerminalSurface::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    if (onMouse) onMouse(platform::MouseAction::Drag, (event->position() * scale_).toPoint());
}

void TerminalSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (onMouse) onMouse(platform::MouseAction::Release, (event->position() * scale_).toPoint());
}

// A notch of the wheel (120 eighths of a degree) moves the view three rows.
void TerminalSurface::wheelEvent(QWheelEvent* event) {
    constexpr int eighthsPerRow = 40;
    wheelEighths_ += event->angleDelta().y();
    const int rows = wheelEighths_ / eighthsPerRow;
    // The remainder is kept for the next event, so small movements add up: three of 15 reach 45,
    // which moves one row and leaves 5. Division rounds toward zero, so scrolling the other way
    // works alike.
    wheelEighths_ -= rows * eighthsPerRow;
    if (rows != 0 && onWheel) onWheel(rows);
    event->accept();
}

}  // namespace qtdesk
