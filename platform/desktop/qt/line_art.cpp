#include "platform/desktop/qt/line_art.h"

#include <algorithm>
#include <array>

namespace qtdesk {
namespace {

// The arms of a box-drawing character: 0 none, 1 single line, 2 double line.
struct Arms {
    uint8_t up, down, left, right;
};

// Code page 437 bytes 0xB3 to 0xDA, in order.
constexpr std::array<Arms, 0xDA - 0xB3 + 1> boxArms{{
    {1, 1, 0, 0},  // B3 vertical
    {1, 1, 1, 0},  // B4
    {1, 1, 2, 0},  // B5
    {2, 2, 1, 0},  // B6
    {0, 2, 1, 0},  // B7
    {0, 1, 2, 0},  // B8
    {2, 2, 2, 0},  // B9
    {2, 2, 0, 0},  // BA double vertical
    {0, 2, 2, 0},  // BB
    {2, 0, 2, 0},  // BC
    {2, 0, 1, 0},  // BD
    {1, 0, 2, 0},  // BE
    {0, 1, 1, 0},  // BF
    {1, 0, 0, 1},  // C0
    {1, 0, 1, 1},  // C1
    {0, 1, 1, 1},  // C2
    {1, 1, 0, 1},  // C3
    {0, 0, 1, 1},  // C4 horizontal
    {1, 1, 1, 1},  // C5
    {1, 1, 0, 2},  // C6
    {2, 2, 0, 1},  // C7
    {2, 0, 0, 2},  // C8
    {0, 2, 0, 2},  // C9
    {2, 0, 2, 2},  // CA
    {0, 2, 2, 2},  // CB
    {2, 2, 0, 2},  // CC
    {0, 0, 2, 2},  // CD double horizontal
    {2, 2, 2, 2},  // CE
    {1, 0, 2, 2},  // CF
    {2, 0, 1, 1},  // D0
    {0, 1, 2, 2},  // D1
    {0, 2, 1, 1},  // D2
    {2, 0, 0, 1},  // D3
    {1, 0, 0, 2},  // D4
    {0, 1, 0, 2},  // D5
    {0, 2, 0, 1},  // D6
    {2, 2, 1, 1},  // D7
    {1, 1, 2, 2},  // D8
    {1, 0, 1, 0},  // D9
    {0, 1, 0, 1},  // DA
}};

class Cell {
  public:
    Cell(int width, int height)
        : width_(width), height_(height), pixels_(size_t(width) * size_t(height), 0) {}

    // Sets (ink) or clears the pixels of [x0, x1) x [y0, y1), clipped to the cell.
    void fill(int x0, int y0, int x1, int y1, uint8_t value = 255) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, width_), y1 = std::min(y1, height_);
        for (int y = y0; y < y1; ++y) {
            std::fill(pixels_.begin() + y * width_ + x0, pixels_.begin() + y * width_ + x1, value);
        }
    }
    void clear(int x0, int y0, int x1, int y1) { fill(x0, y0, x1, y1, 0); }
    std::vector<uint8_t> take() { return std::move(pixels_); }

  private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

// Lines are drawn as bands from the cell's edges to its middle. A double line is a band as
// wide as both lines and the gap between them, whose inside is cleared afterwards; where a
// double line meets another, the cleared insides join, which leaves the inner and outer
// corners of the pair.
std::vector<uint8_t> boxLines(Arms arms, int w, int h) {
    const int t = std::max(1, (std::min(w, h * 2 / 3) + 5) / 10);  // line thickness
    const int g = std::max(t + 1, (std::min(w, h) + 2) / 5);       // middle to each double line
    const int cx = (w - t) / 2, cy = (h - t) / 2;

    // Extent across a vertical arm (x) and a horizontal arm (y), by weight.
    auto from = [&](int centre, int weight) { return weight == 2 ? centre - g : centre; };
    auto to = [&](int centre, int weight) { return weight == 2 ? centre + g + t : centre + t; };

    const bool anyVertical = arms.up != 0 || arms.down != 0;
    const bool anyHorizontal = arms.left != 0 || arms.right != 0;
    // How far the horizontal arms reach into the vertical ones, and the other way round.
    int verticalLeft = cx, verticalRight = cx + t;
    for (int weight : {arms.up, arms.down}) {
        if (weight == 0) continue;
        verticalLeft = std::min(verticalLeft, from(cx, weight));
        verticalRight = std::max(verticalRight, to(cx, weight));
    }
    int horizontalTop = cy, horizontalBottom = cy + t;
    for (int weight : {arms.left, arms.right}) {
        if (weight == 0) continue;
        horizontalTop = std::min(horizontalTop, from(cy, weight));
        horizontalBottom = std::max(horizontalBottom, to(cy, weight));
    }

    Cell cell(w, h);
    if (arms.left) cell.fill(0, from(cy, arms.left), verticalRight, to(cy, arms.left));
    if (arms.right) cell.fill(verticalLeft, from(cy, arms.right), w, to(cy, arms.right));
    if (arms.up) cell.fill(from(cx, arms.up), 0, to(cx, arms.up), horizontalBottom);
    if (arms.down) cell.fill(from(cx, arms.down), horizontalTop, to(cx, arms.down), h);

    // The insides of the double bands: through the middle when nothing crosses them, else up
    // to the far line of what they meet.
    if (arms.left == 2) {
        cell.clear(0, cy - g + t, anyVertical ? verticalRight - t : cx + t, cy + g);
    }
    if (arms.right == 2) {
        cell.clear(anyVertical ? verticalLeft + t : cx, cy - g + t, w, cy + g);
    }
    if (arms.up == 2) {
        cell.clear(cx - g + t, 0, cx + g, anyHorizontal ? horizontalBottom - t : cy + t);
    }
    if (arms.down == 2) {
        cell.clear(cx - g + t, anyHorizontal ? horizontalTop + t : cy, cx + g, h);
    }
    return cell.take();
}

// Light, medium and dark shade: one pixel in four, every other pixel, three in four.
std::vector<uint8_t> shade(int level, int w, int h, int phaseX, int phaseY) {
    Cell cell(w, h);
    for (int cy = 0; cy < h; ++cy) {
        for (int cx = 0; cx < w; ++cx) {
            const int x = cx + phaseX, y = cy + phaseY;
            const bool ink = level == 1   ? (x % 2 == 0 && y % 2 == 0)
                             : level == 2 ? (x + y) % 2 == 0
                                          : !(x % 2 == 1 && y % 2 == 1);
            if (ink) cell.fill(cx, cy, cx + 1, cy + 1);
        }
    }
    return cell.take();
}

}  // namespace

bool isLineArt(uint8_t byte) {
    return (byte >= 0xB0 && byte <= 0xDF) || byte == 0xFE;
}

std::vector<uint8_t> lineArtCoverage(uint8_t byte, int w, int h, int phaseX, int phaseY) {
    if (!isLineArt(byte) || w <= 0 || h <= 0) return {};
    if (byte >= 0xB0 && byte <= 0xB2) return shade(byte - 0xB0 + 1, w, h, phaseX & 1, phaseY & 1);
    if (byte >= 0xB3 && byte <= 0xDA) return boxLines(boxArms[byte - 0xB3], w, h);
    Cell cell(w, h);
    switch (byte) {
        case 0xDB:  // full block
            cell.fill(0, 0, w, h);
            break;
        case 0xDC:  // lower half
            cell.fill(0, h / 2, w, h);
            break;
        case 0xDD:  // left half
            cell.fill(0, 0, w / 2, h);
            break;
        case 0xDE:  // right half
            cell.fill(w / 2, 0, w, h);
            break;
        case 0xDF:  // upper half
            cell.fill(0, 0, w, h / 2);
            break;
        case 0xFE: {  // small square in the middle
            const int side = std::max(2, w * 6 / 10);
            const int x0 = (w - side) / 2, y0 = (h - side) / 2;
            cell.fill(x0, y0, x0 + side, y0 + side);
            break;
        }
    }
    return cell.take();
}

}  // namespace qtdesk
