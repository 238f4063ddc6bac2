// Fuzz target: the picture reader takes any bytes as a bitmap file. Built with libFuzzer and
// AddressSanitizer, so a read outside the file's bytes or a bad allocation ends the run.
#include <cstddef>
#include <cstdint>

#include "hostext/bmp_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto picture = hostext::decodeBmp(data, size);
    if (picture) {
        // Every pixel was written: reading them all must stay inside the block.
        uint32_t mix = 0;
        for (const uint32_t pixel : picture->pixels) mix ^= pixel;
        if (picture->pixels.size() != static_cast<size_t>(picture->width) * picture->height) {
            __builtin_trap();
        }
        (void)mix;
    }
    return 0;
}
