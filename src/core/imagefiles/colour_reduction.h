// Palettes for saving at 1, 4 and 8 bits: a picture's own colours when it has few
// enough, otherwise an adaptive palette (libimagequant) or a fixed one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imagefiles/bitmap.h"

namespace vantelo {

/// A palettised picture: palette entries 0xFFRRGGBB, one index per pixel.
struct IndexedPicture {
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> indices;
};

/// The picture's distinct colours (alpha ignored) in order of first appearance,
/// or nothing when it has more than maxColours of them.
std::optional<std::vector<std::uint32_t>> distinctColours(const Bitmap& bitmap, int maxColours);

/// Index every pixel by its exact colour in palette (which must hold all of them,
/// as distinctColours gives).
IndexedPicture indexExactly(const Bitmap& bitmap, std::vector<std::uint32_t> palette);

/// An adaptive palette of at most maxColours (2..256) and the picture mapped onto
/// it, with Floyd-Steinberg error diffusion when dither is true. Alpha is ignored.
Result<IndexedPicture> quantizeAdaptive(const Bitmap& bitmap, int maxColours, bool dither);

/// Own colours when they fit in maxColours, else the adaptive palette.
Result<IndexedPicture> reduceToPalette(const Bitmap& bitmap, int maxColours, bool dither);

}  // namespace vantelo
