#include "platform/desktop/qt/terminal_surface.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "platform/desktop/qt/code_page_437.h"

namespace qtdesk {
namespace {

QColor colourOf(platform::Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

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

void TerminalSurface::drawCells(int x, int y, const uint8_t* text, int count,
                                platform::Rgb foreground, platform::Rgb background) {
    if (count <= 0) return;
    const QRect span(x, y, count * metrics_.charWidth, metrics_.charHeight);
    ensureImageCovers(QSize(span.right() + 1, span.bottom() + 1));
    QPainter painter(&image_);
    painter.fillRect(span, colourOf(background));
    painter.setFont(font_);
    painter.setPen(colourOf(foreground));
    // One glyph per cell, so that every character sits on the grid whatever the font's
    // fractional advance.
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = text[i];
        if (byte == ' ' || byte == 0) continue;
        painter.drawText(QPoint(x + i * metrics_.charWidth, y + ascent_),
                         QString(QChar(cp437Glyph(byte))));
    }
    painter.end();
    update(span);
}

void TerminalSurface::scrollPixels(const QRect& area, int dx, int dy) {
    const QRect clip = area.intersected(image_.rect());
    if (clip.isEmpty() || (dx == 0 && dy == 0)) return;
    const QRect source = clip.translated(-dx, -dy).intersected(clip);
    const QImage moved = image_.copy(source);
    {
        QPainter painter(&image_);
        painter.drawImage(source.topLeft() + QPoint(dx, dy), moved);
    }
    // What the move uncovered is repainted by the program.
    QRegion uncovered = QRegion(clip) - QRegion(source.translated(dx, dy));
    for (const QRect& r : uncovered) invalidate(r, true);
    update(clip);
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
    update(pendingRepaint_);
    pendingRepaint_ = QRegion();
    pendingErase_ = QRegion();
    return bounds;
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
