// What the terminal's window shows after many small changes, on Qt's offscreen platform: the
// text surface, which paints and shows only the cells that changed, against the same screen
// drawn whole on a fresh surface; and the history bar, which repaints only where its slider
// moved, against the style's own scroll bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <array>
#include <random>
#include <string>

#include "platform/desktop/qt/history_bar.h"
#include "platform/desktop/qt/terminal_surface.h"

namespace {

constexpr int columns = 80;
constexpr int rows = 25;

// A screen as the program keeps it: characters and colours per cell.
struct Screen {
    struct Cell {
        uint8_t byte = ' ';
        int colour = 7;
    };
    std::array<std::array<Cell, columns>, rows> cells{};
    void scrollUp() {
        for (int r = 0; r + 1 < rows; ++r) cells[r] = cells[r + 1];
        cells[rows - 1] = {};
    }
};

platform::Rgb colourOf(int index) {
    static const platform::Rgb palette[] = {{0, 0, 0},     {170, 0, 0},    {0, 170, 0},
                                            {170, 85, 0},  {0, 0, 170},    {170, 0, 170},
                                            {0, 170, 170}, {170, 170, 170}};
    return palette[index % 8];
}

// Draws row r of the screen in runs of one colour, as the program does.
void drawRow(qtdesk::TerminalSurface& surface, const Screen& screen, int r,
             platform::CellMetrics cell) {
    int start = 0;
    for (int x = 1; x <= columns; ++x) {
        if (x < columns && screen.cells[r][x].colour == screen.cells[r][start].colour) continue;
        uint8_t text[columns];
        for (int i = start; i < x; ++i) text[i - start] = screen.cells[r][i].byte;
        surface.drawCells(start * cell.charWidth, r * cell.charHeight, text, x - start,
                          colourOf(screen.cells[r][start].colour), {0, 0, 0});
        start = x;
    }
}

QFont terminalFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    return font;
}

platform::CellMetrics metricsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    return platform::CellMetrics{metrics.horizontalAdvance('M'), metrics.height()};
}

QImage shownOn(QWidget& widget) {
    return widget.screen()
        ->grabWindow(widget.window()->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// "" when the images are the same, else where and how they first differ.
std::string difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    }
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y) & 0xFFFFFF, pb = b.pixel(x, y) & 0xFFFFFF;
            if (pa == pb) continue;
            if (count++ == 0) {
                first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                        std::to_string(pa) + " against " + std::to_string(pb);
            }
        }
    }
    return count == 0 ? "" : std::to_string(count) + " pixels differ, first " + first;
}

TEST(TerminalPainting, AScreenRedrawnAfterManySmallWritesShowsWhatAWholeDrawingShows) {
    const QFont font = terminalFont();
    const platform::CellMetrics cell = metricsOf(font);
    QWidget window;
    auto* surface = new qtdesk::TerminalSurface(font, cell, 1, &window);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(surface);
    window.resize(cell.charWidth * columns, cell.charHeight * rows);
    window.show();
    QApplication::processEvents();
    const QRect area(0, 0, cell.charWidth * columns, cell.charHeight * rows);

    Screen screen;
    std::mt19937 random(17);
    int cursorX = 0, cursorY = 0;
    for (int frame = 0; frame < 400; ++frame) {
        // A few bytes of text, a line end now and then (the bottom row scrolls the screen, and
        // the whole screen is drawn again), sometimes a repaint of part of it from the program
        // after an erase, or the pixels scrolled by a row.
        const int bytes = int(random() % 12);
        bool whole = false;
        std::array<bool, rows> touched{};
        for (int i = 0; i < bytes; ++i) {
            touched[cursorY] = true;
            if (random() % 9 == 0) {
                cursorX = 0;
                if (++cursorY == rows) {
                    cursorY = rows - 1;
                    screen.scrollUp();
                    whole = true;
                }
                continue;
            }
            screen.cells[cursorY][cursorX] = {uint8_t('!' + random() % 90), int(random() % 3) + 5};
            cursorX = std::min(cursorX + 1, columns - 1);
        }
        if (frame % 37 == 0) {
            surface->invalidate(QRect(0, cell.charHeight * 3, area.width(), cell.charHeight * 4),
                                true);
            surface->takeRepaint();
            whole = true;
        }
        if (frame % 53 == 0) {
            screen.scrollUp();
            surface->scrollPixels(area, 0, -cell.charHeight);
            surface->takeRepaint();
            whole = true;
        }
        for (int r = 0; r < rows; ++r) {
            if (whole || touched[r]) drawRow(*surface, screen, r, cell);
        }
        surface->presentChanges();
        QApplication::processEvents();

        if (frame % 20 != 19) continue;
        qtdesk::TerminalSurface fresh(font, cell, 1, nullptr);
        for (int r = 0; r < rows; ++r) drawRow(fresh, screen, r, cell);
        const QImage expected = fresh.image().copy(area);
        ASSERT_EQ(difference(surface->image().copy(area), expected), "") << "frame " << frame;
        ASSERT_EQ(difference(shownOn(*surface).copy(area), expected), "")
            << "shown, frame " << frame;
        const std::vector<std::string> text = surface->cellText();
        ASSERT_GE(text.size(), size_t(rows));
        for (int r = 0; r < rows; ++r) {
            std::string row(columns, ' ');
            for (int x = 0; x < columns; ++x) row[x] = char(screen.cells[r][x].byte);
            ASSERT_EQ(text[r].substr(0, columns), row) << "row " << r << ", frame " << frame;
        }
    }
}

TEST(TerminalPainting, TheHistoryBarLooksLikeTheStylesScrollBarWhileTheHistoryGrows) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* history = new qtdesk::HistoryBar(&window);
    auto* plain = new QScrollBar(Qt::Vertical, &window);
    layout->addWidget(history);
    layout->addWidget(plain);
    window.resize(60, 500);
    window.show();
    QApplication::processEvents();
    for (int lines = 0; lines <= 400; ++lines) {
        // The view follows the newest line, and now and then stands further back.
        const int value = lines % 97 == 50 ? lines / 2 : lines;
        history->showHistory(lines, value, 24);
        plain->setRange(0, lines);
        plain->setPageStep(24);
        plain->setValue(value);
        QApplication::processEvents();
        if (lines % 25 != 0 && lines % 97 != 50) continue;
        // A change is shown within two fifths of a second.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage shown = shownOn(window);
        const QImage ours = shown.copy(QRect(history->pos(), history->size()));
        const QImage theirs = shown.copy(QRect(plain->pos(), plain->size()));
        ASSERT_EQ(difference(ours, theirs), "") << lines << " lines";
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
