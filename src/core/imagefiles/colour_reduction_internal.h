// The one call into libimagequant, shared by the save-depth palettes and the GIF
// writer's adaptive palettes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imagefiles/bitmap.h"
#include "result.h"

namespace vantelo {

/// What the quantizer is asked for.
struct QuantizeRequest {
    int maxColours = 256;  ///< 2..256 palette entries
    /// Pixels of this RGB (0x00RRGGBB) go in fully transparent, so they do not
    /// shape the palette; libimagequant then gives them an entry of their own.
    std::optional<std::uint32_t> hiddenColour;
    /// Map the picture onto the palette (QuantizeResult::indices).
    bool remap = false;
    /// With remap: Floyd-Steinberg error diffusion.
    bool dither = false;
};

/// A palette entry as libimagequant gives it.
struct QuantizedColour {
    std::uint8_t r, g, b, a;
};

/// libimagequant's palette (taken after the remapping, which may refine it) and,
/// when remapped, one index per pixel.
struct QuantizeResult {
    std::vector<QuantizedColour> palette;
    std::vector<std::uint8_t> indices;
};

/// Runs libimagequant over the picture (alpha ignored, every pixel opaque but
/// the hidden colour's) at speed 8.
Result<QuantizeResult> runQuantizer(const Bitmap& picture, const QuantizeRequest& request);

}  // namespace vantelo
