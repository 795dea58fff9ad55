// Turning a decoded picture upright by its EXIF orientation (1..8).
#pragma once

#include "imagefiles/bitmap.h"
#include "result.h"

namespace vantelo {

/// True for the orientations whose upright picture has width and height
/// exchanged (5..8).
constexpr bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

/// Turns bitmap upright from the given EXIF orientation:
///   1 as stored          2 mirrored left-right    3 turned half a turn
///   4 mirrored top-down  5 transposed             6 needs a right turn
///   7 transversed        8 needs a left turn
/// 0, 1 and values outside 1..8 leave the bitmap as it is. The alpha flag goes
/// with the pixels; an error (the bitmap unchanged) when memory runs out.
Status orientUpright(Bitmap& bitmap, int orientation);

}  // namespace vantelo
