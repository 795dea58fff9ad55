// Turning a decoded picture upright: one pixel walk for all eight orientations.
#include "imagefiles/orientation.h"

#include <algorithm>
#include <cstddef>

namespace vantelo {
namespace {

// The destination is walked in square tiles so that the source rows a
// transposing walk reads stay in the cache.
constexpr int kTile = 64;

// Where the upright pixel (X, Y) lies in the stored picture: start + X * stepX + Y * stepY.
struct Walk {
    std::ptrdiff_t start, stepX, stepY;
};

Walk walkFor(int orientation, std::ptrdiff_t w, std::ptrdiff_t h)
{
    switch (orientation) {
    case 2: return {w - 1, -1, w};
    case 3: return {(h - 1) * w + w - 1, -1, -w};
    case 4: return {(h - 1) * w, 1, -w};
    case 5: return {0, w, 1};
    case 6: return {(h - 1) * w, -w, 1};
    case 7: return {(h - 1) * w + w - 1, -w, -1};
    case 8: return {w - 1, w, -1};
    default: return {0, 1, w};
    }
}

}  // namespace

Status orientUpright(Bitmap& bitmap, int orientation)
{
    if (orientation < 2 || orientation > 8 || bitmap.empty())
        return {};
    const bool swap = orientationSwapsSides(orientation);
    const int width = swap ? bitmap.height() : bitmap.width();
    const int height = swap ? bitmap.width() : bitmap.height();
    auto created = Bitmap::create(width, height);
    if (!created)
        return created.error();
    Bitmap upright = created.take();
    const Walk walk = walkFor(orientation, bitmap.width(), bitmap.height());
    const std::uint32_t* source = bitmap.data();
    for (int ty = 0; ty < height; ty += kTile) {
        const int ty1 = std::min(height, ty + kTile);
        for (int tx = 0; tx < width; tx += kTile) {
            const int tx1 = std::min(width, tx + kTile);
            for (int y = ty; y < ty1; ++y) {
                std::uint32_t* out = upright.row(y);
                const std::uint32_t* in = source + walk.start + std::ptrdiff_t(y) * walk.stepY;
                for (int x = tx; x < tx1; ++x)
                    out[x] = in[std::ptrdiff_t(x) * walk.stepX];
            }
        }
    }
    upright.transparent = bitmap.transparent;
    upright.transparentColour = bitmap.transparentColour;
    bitmap = std::move(upright);
    return {};
}

}  // namespace vantelo
