#include "platform/desktop/qt/terminal_surface.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/desktop/qt/code_page_437.h"

namespace qtdesk {

TerminalSurface::TerminalSurface(const QFont& font, platform::CellMetrics metrics, QWidget* parent)
    : QWidget(parent), font_(font), metrics_(metrics) {
    ascent_ = QFontMetrics(font_).ascent();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    ensureImageCovers(QSize(metrics_.charWidth * 80, metrics_.charHeight * 30));
    blinkTimer_.setInterval(530);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        blinkPhaseOn_ = !blinkPhaseOn_;
        update(caretRect());
    });
}

void TerminalSurface::ensureImageCovers(QSize size) {
    if (image_.width() >= size.width() && image_.height() >= size.height()) return;
    QImage grown(size.expandedTo(image_.size()), QImage::Format_RGB32);
    grown.fill(Qt::black);
    if (!image_.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(grown);
}

// How much of each pixel of a cell a glyph covers, rendered once per byte with the
// terminal's font: drawing a cell is then a blend of the two colours, far cheaper than a
// text call per character.
const std::vector<uint8_t>& TerminalSurface::glyphCoverage(uint8_t byte) {
    std::vector<uint8_t>& coverage = glyphCoverage_[byte];
    if (!coverage.empty()) return coverage;
    const int w = metrics_.charWidth, h = metrics_.charHeight;
    QImage glyph(w, h, QImage::Format_Grayscale8);
    glyph.fill(0);
    if (byte != ' ' && byte != 0) {
        QPainter painter(&glyph);
        painter.setFont(font_);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(0, ascent_), QString(QChar(cp437Glyph(byte))));
    }
    coverage.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = glyph.constScanLine(y);
        std::copy(line, line + w, coverage.begin() + ptrdiff_t(y) * w);
    }
    return coverage;
}

void TerminalSurface::drawCells(int x, int y, const uint8_t* text, int count,
                                platform::Rgb foreground, platform::Rgb background) {
    if (count <= 0) return;
    const int w = metrics_.charWidth, h = metrics_.charHeight;
    if (x % w == 0 && y % h == 0) {
        for (int i = 0; i < count; ++i) cells_[{y / h, x / w + i}] = text[i];
    }
    const QRect span(x, y, count * w, h);
    ensureImageCovers(QSize(span.right() + 1, span.bottom() + 1));
    const QRect visible = span.intersected(image_.rect());
    if (visible.isEmpty()) return;
    const int fr = foreground.red, fg = foreground.green, fb = foreground.blue;
    const int br = background.red, bg = background.green, bb = background.blue;
    const QRgb foregroundPixel = qRgb(fr, fg, fb), backgroundPixel = qRgb(br, bg, bb);
    uchar* bits = image_.bits();
    const qsizetype bytesPerLine = image_.bytesPerLine();
    for (int i = 0; i < count; ++i) {
        const int left = std::max(x + i * w, visible.left());
        const int right = std::min(x + (i + 1) * w, visible.right() + 1);
        if (left >= right) continue;
        const bool blank = text[i] == ' ' || text[i] == 0;
        const std::vector<uint8_t>& coverage = glyphCoverage(text[i]);
        for (int py = visible.top(); py <= visible.bottom(); ++py) {
            auto* line = reinterpret_cast<QRgb*>(bits + py * bytesPerLine);
            if (blank) {
                std::fill(line + left, line + right, backgroundPixel);
                continue;
            }
            const uint8_t* a = coverage.data() + ptrdiff_t(py - y) * w - (x + i * w);
            for (int px = left; px < right; ++px) {
                const int k = a[px];
                line[px] = k == 0     ? backgroundPixel
                           : k == 255 ? foregroundPixel
                                      : qRgb(br + (fr - br) * k / 255, bg + (fg - bg) * k / 255,
                                             bb + (fb - bb) * k / 255);
            }
        }
    }
    unshown_ += visible;
}

void TerminalSurface::scrollPixels(const QRect& area, int dx, int dy) {
    const QRect clip = area.intersected(image_.rect());
    if (clip.isEmpty() || (dx == 0 && dy == 0)) return;
    {
        // The cells inside the area move with the pixels; what they uncover is unknown until
        // the program draws it again.
        const int w = metrics_.charWidth, h = metrics_.charHeight;
        auto inside = [&](int row, int column) {
            return clip.contains(QRect(column * w, row * h, w, h));
        };
        std::map<std::pair<int, int>, uint8_t> moved;
        for (const auto& [cell, byte] : cells_) {
            if (!inside(cell.first, cell.second)) {
                moved[cell] = byte;
                continue;
            }
            if (dx % w != 0 || dy % h != 0) continue;
            const std::pair<int, int> target{cell.first + dy / h, cell.second + dx / w};
            if (inside(target.first, target.second)) moved[target] = byte;
        }
        cells_.swap(moved);
    }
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
            std::memmove(to + source.left() + dx, from + source.left(), bytes);
        }
    }
    // What the move uncovered is repainted by the program.
    const QRegion uncovered = QRegion(clip) - QRegion(source.translated(dx, dy));
    for (const QRect& r : uncovered) invalidate(r, true);
    unshown_ += clip;
}

std::vector<std::string> TerminalSurface::cellText() const {
    std::vector<std::string> rows;
    for (const auto& [cell, byte] : cells_) {
        if (cell.first < 0 || cell.second < 0 || cell.first > 200 || cell.second > 400) continue;
        if (rows.size() <= size_t(cell.first)) rows.resize(size_t(cell.first) + 1);
        std::string& row = rows[size_t(cell.first)];
        if (row.size() <= size_t(cell.second)) row.resize(size_t(cell.second) + 1, ' ');
        row[size_t(cell.second)] = byte == 0 ? ' ' : char(byte);
    }
    return rows;
}

void TerminalSurface::invalidate(const QRect& area, bool erase) {
    pendingRepaint_ += area;
    if (erase) pendingErase_ += area;
}

QRect TerminalSurface::takeRepaint() {
    if (pendingRepaint_.isEmpty()) return {};
    if (!pendingErase_.isEmpty()) {
        QPainter painter(&image_);
        for (const QRect& r : pendingErase_) painter.fillRect(r, Qt::black);
    }
    const QRect bounds = pendingRepaint_.boundingRect();
    unshown_ += pendingRepaint_;
    pendingRepaint_ = QRegion();
    pendingErase_ = QRegion();
    return bounds;
}

void TerminalSurface::presentChanges() {
    if (unshown_.isEmpty()) return;
    update(unshown_);
    unshown_ = QRegion();
}

void TerminalSurface::createCaret(int width, int height) {
    if (caretExists_ && caretHideCount_ == 0) update(caretRect());
    caretExists_ = true;
    caretHideCount_ = 1;  // a new caret starts hidden
    caretSize_ = QSize(width, height);
}

void TerminalSurface::setCaretPosition(int x, int y) {
    update(caretRect());
    caretPosition_ = QPoint(x, y);
    restartBlink();
}

void TerminalSurface::setCaretBlinkTime(int milliseconds) {
    blinkTimer_.setInterval(std::max(milliseconds, 50));
}

void TerminalSurface::showCaret() {
    if (!caretExists_ || caretHideCount_ == 0) return;
    if (--caretHideCount_ == 0) restartBlink();
}

void TerminalSurface::hideCaret() {
    if (!caretExists_) return;
    if (caretHideCount_++ == 0) {
        blinkTimer_.stop();
        update(caretRect());
    }
}

void TerminalSurface::restartBlink() {
    blinkPhaseOn_ = true;
    if (caretExists_ && caretHideCount_ == 0) {
        blinkTimer_.start();
        update(caretRect());
    }
}

QRect TerminalSurface::caretRect() const {
    return QRect(caretPosition_, caretSize_);
}

void TerminalSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& r : event->region()) {
        painter.drawImage(r.topLeft(), image_, r);
    }
    if (caretExists_ && caretHideCount_ == 0 && blinkPhaseOn_) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(caretRect(), Qt::white);
    }
}

void TerminalSurface::resizeEvent(QResizeEvent*) {
    ensureImageCovers(size());
    if (onResized) onResized();
}

void TerminalSurface::keyPressEvent(QKeyEvent* event) {
    if (onKeyPress) onKeyPress(*event);
}

void TerminalSurface::focusInEvent(QFocusEvent* event) {
    // A menu dropping down does not take the focus from the terminal.
    if (event->reason() == Qt::PopupFocusReason) return;
    if (onFocusChange) onFocusChange(true);
}

void TerminalSurface::focusOutEvent(QFocusEvent* event) {
    if (event->reason() == Qt::PopupFocusReason) return;
    if (onFocusChange) onFocusChange(false);
}

// Tab is a key for the board, not a move between widgets.
bool TerminalSurface::focusNextPrevChild(bool) {
    return false;
}

}  // namespace qtdesk
