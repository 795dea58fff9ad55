// libFuzzer target for one decoder family, chosen at build time: every input must
// decode or fail cleanly, whole and for a small wanted size (the paths of
// embedded thumbnails and reduced decodes).
#include <cstddef>
#include <cstdint>
#include <span>

#include "imagefiles/codecs/codecs.h"

#ifndef VANTELO_FUZZ_DECODER
#error "VANTELO_FUZZ_DECODER names the decoder to fuzz"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const int want : {0, 64}) {
        vantelo::DecodeContext context;
        context.limits.maxPixels = 1u << 22;  // keep each run small; the limit path is exercised too
        context.wantWidth = context.wantHeight = want;
        auto decoded = vantelo::codecs::VANTELO_FUZZ_DECODER(std::span<const std::uint8_t>(data, size), context);
        if (decoded) {
            const vantelo::Bitmap& b = decoded->bitmap;
            // Touch every pixel so reads of uninitialised memory show up under MSan-like checks.
            volatile std::uint32_t sum = 0;
            for (std::size_t i = 0; i < b.pixelCount(); ++i)
                sum = sum + b.data()[i];
        }
    }
    return 0;
}
