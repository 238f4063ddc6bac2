/*
 * Expands palette-indexed pixels, stored row by row, into an ARGB image.
 */
#include "platform/desktop/qt/icon_image.h"

namespace qtdesk {

QImage iconImage(const resources::IconResource& icon) {
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            const size_t at = size_t(y) * size_t(icon.width) + size_t(x);
            // Pixel data that ends early leaves the rest transparent, as does an index beyond the
            // palette.
            if (at >= icon.pixels.size()) return image;
            const uint8_t index = icon.pixels[at];
            if (index < icon.palette.size()) image.setPixel(x, y, icon.palette[index]);
        }
    }
    return image;
}

}  // namespace qtdesk
