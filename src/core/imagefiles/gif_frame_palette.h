// The GIF writer's colour reduction as the animated-GIF resize uses it: a
// frame's picture onto its own palette, and the nearest entry of a colour.
#pragma once

#include <cstdint>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/colour_reduction.h"
#include "result.h"

namespace vantelo {

/// The picture as palette indices, reduced by gifCode's colour reduction the
/// way the GIF writer reduces a 32-bit picture, without dithering.
Result<IndexedPicture> gifFramePicture(const Bitmap& picture, int gifCode);

/// The index of palette's entry nearest to colour (0xAARRGGBB, alpha ignored),
/// ties to the lower index; palette holds 1..256 entries.
int nearestGifEntry(const std::vector<std::uint32_t>& palette, std::uint32_t colour);

}  // namespace vantelo
