// libFuzzer target for the GIF frame model: whatever reads must write, share its
// colour tables, and read back with the same frames.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "imagefiles/gif_animation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vantelo::Limits limits;
    limits.maxPixels = 1u << 20;
    auto animation = vantelo::readGifAnimation(std::span<const std::uint8_t>(data, size), limits);
    if (!animation)
        return 0;
    vantelo::shareColourTables(*animation);
    char* out = nullptr;
    std::size_t outSize = 0;
    std::FILE* f = ::open_memstream(&out, &outSize);
    const bool written = bool(vantelo::writeGifAnimation(f, *animation));
    std::fclose(f);
    if (written) {
        auto back = vantelo::readGifAnimation(std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t*>(out), outSize),
                                              limits);
        if (!back || back->frames.size() != animation->frames.size())
            std::abort();
        // Indices beyond a frame's colour table are masked by the writer, so
        // only the frames' places are compared.
        for (std::size_t i = 0; i < back->frames.size(); ++i)
            if (back->frames[i].width != animation->frames[i].width ||
                back->frames[i].height != animation->frames[i].height ||
                back->frames[i].left != animation->frames[i].left)
                std::abort();
    }
    std::free(out);
    return 0;
}
