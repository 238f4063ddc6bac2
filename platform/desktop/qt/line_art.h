// The box-drawing, block and shade characters of code page 437 (0xB0 to 0xDF and 0xFE) as
// geometry of the cell: lines and blocks fill it exactly, so that neighbouring cells join
// without a seam at any cell size, and shades are regular dot patterns.
#pragma once

#include <cstdint>
#include <vector>

namespace qtdesk {

bool isLineArt(uint8_t byte);
// Coverage of each pixel of a width x height cell, row by row: 255 ink, 0 background. Empty
// for a byte that is not line art. The dot patterns of the shades follow the parity of the
// cell's pixel position (phaseX, phaseY: 0 or 1), so that they run on unbroken from cell to
// cell whatever the cell size.
std::vector<uint8_t> lineArtCoverage(uint8_t byte, int width, int height, int phaseX = 0,
                                     int phaseY = 0);

}  // namespace qtdesk
