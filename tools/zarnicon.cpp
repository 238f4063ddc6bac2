// Writes the program's icon "ZARNBBS1" (resources/icons.cpp) as the files a desktop shows:
//
//     zarnicon svg FILE          the pixels as squares in a 32 x 32 view box (scalable/)
//     zarnicon png SIZE FILE     a SIZE x SIZE PNG (SIZE 8 to 1024; 16x16/ ... 256x256/)
//
// The build runs it for the icons it installs (share/icons/hicolor/), so the art has one source.
// A PNG at a multiple of 32 repeats each pixel; at any other size each pixel of the result is
// the area-weighted mean of the pixels it covers (alpha premultiplied, so that transparent
// pixels lend no colour to an edge). The PNG's pixels are compressed with zlib.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "resources/resource_types.h"

namespace {

const char* const iconName = "ZARNBBS1";

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

Rgba colourOf(uint32_t argb) {
    const double a = ((argb >> 24) & 0xFF) / 255.0;
    return {((argb >> 16) & 0xFF) / 255.0 * a, ((argb >> 8) & 0xFF) / 255.0 * a,
            (argb & 0xFF) / 255.0 * a, a};
}

// RGBA rows, 4 bytes a pixel, not premultiplied.
std::vector<uint8_t> render(const resources::IconResource& icon, int size) {
    std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
    const double sx = static_cast<double>(icon.width) / size;
    const double sy = static_cast<double>(icon.height) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double left = x * sx, right = (x + 1) * sx;
            const double top = y * sy, bottom = (y + 1) * sy;
            Rgba sum;
            for (int iy = static_cast<int>(top); iy < icon.height && iy < bottom; ++iy) {
                const double h = std::min<double>(iy + 1, bottom) - std::max<double>(iy, top);
                for (int ix = static_cast<int>(left); ix < icon.width && ix < right; ++ix) {
                    const double w = std::min<double>(ix + 1, right) - std::max<double>(ix, left);
                    const Rgba c = colourOf(icon.palette[icon.pixels[iy * icon.width + ix]]);
                    const double weight = w * h / (sx * sy);
                    sum.r += c.r * weight;
                    sum.g += c.g * weight;
                    sum.b += c.b * weight;
                    sum.a += c.a * weight;
                }
            }
            uint8_t* pixel = &out[(static_cast<size_t>(y) * size + x) * 4];
            auto byte = [](double v) {
                return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            };
            pixel[3] = byte(sum.a);
            if (sum.a > 0) {
                pixel[0] = byte(sum.r / sum.a);
                pixel[1] = byte(sum.g / sum.a);
                pixel[2] = byte(sum.b / sum.a);
            }
        }
    }
    return out;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xFF);
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBigEndian(out,
                 static_cast<uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        std::fputs("zarnicon: zlib failed\n", stderr);
        std::exit(1);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> png(const std::vector<uint8_t>& rgba, int size) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(size));
    putBigEndian(header, static_cast<uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    putChunk(out, "IHDR", header);
    std::vector<uint8_t> rows;
    const size_t stride = static_cast<size_t>(size) * 4;
    for (int y = 0; y < size; ++y) {
        rows.push_back(0);  // filter: none
        rows.insert(rows.end(), rgba.begin() + y * stride, rgba.begin() + (y + 1) * stride);
    }
    putChunk(out, "IDAT", deflated(rows));
    putChunk(out, "IEND", {});
    return out;
}

std::string hexColour(uint32_t argb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", argb & 0xFFFFFF);
    return text;
}

// One rectangle per run of equal pixels in a row; crisp edges, so that runs meet without seams.
std::string svg(const resources::IconResource& icon) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        std::to_string(icon.width) + "\" height=\"" + std::to_string(icon.height) +
        "\" viewBox=\"0 0 " + std::to_string(icon.width) + " " + std::to_string(icon.height) +
        "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width;) {
            const uint8_t index = icon.pixels[y * icon.width + x];
            int end = x + 1;
            while (end < icon.width && icon.pixels[y * icon.width + end] == index) ++end;
            const uint32_t colour = icon.palette[index];
            const unsigned alpha = colour >> 24;
            if (alpha != 0) {
                out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                       "\" width=\"" + std::to_string(end - x) + "\" height=\"1\" fill=\"" +
                       hexColour(colour) + "\"";
                if (alpha != 0xFF) {
                    out += " fill-opacity=\"" + std::to_string(alpha / 255.0) + "\"";
                }
                out += "/>\n";
            }
            x = end;
        }
    }
    out += "</svg>\n";
    return out;
}

bool writeFile(const char* path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

int usage() {
    std::fputs("usage: zarnicon svg FILE | zarnicon png SIZE FILE (SIZE 8 to 1024)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const resources::IconResource* icon = resources::findIcon(iconName);
    if (icon == nullptr) {
        std::fprintf(stderr, "zarnicon: no icon %s\n", iconName);
        return 1;
    }
    std::string bytes;
    const char* path = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "svg") == 0) {
        bytes = svg(*icon);
        path = argv[2];
    } else if (argc == 4 && std::strcmp(argv[1], "png") == 0) {
        char* end = nullptr;
        const long size = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || size < 8 || size > 1024) return usage();
        const std::vector<uint8_t> file =
            png(render(*icon, static_cast<int>(size)), static_cast<int>(size));
        bytes.assign(file.begin(), file.end());
        path = argv[3];
    } else {
        return usage();
    }
    if (!writeFile(path, bytes)) {
        std::fprintf(stderr, "zarnicon: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
