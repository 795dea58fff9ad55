// Colour reduction for the GIF writer: the picture mapped onto at most 256
// palette entries as its GifCode asks, plus the entry of the transparent colour.
#pragma once

#include <cstdint>

#include "imagefiles/colour_reduction.h"
#include "imagefiles/save_image.h"
#include "result.h"

namespace vantelo::codecs::gif {

/// A picture ready for the GIF writer.
struct GifPicture {
    IndexedPicture picture;     ///< 1..256 palette entries, one index per pixel
    int transparentIndex = -1;  ///< palette index of the transparent colour, or -1
};

/// The picture reduced to a GIF palette by the reduction and dither of gifCode
/// (gifReductionForSave / gifDitherForSave); gif_reduction.h has the palettes
/// and the mapping.
///
/// - Reductions 1..6 use their fixed palette whole (Windows 20, halftone 256,
///   Windows grey, monochrome, grey scale, Netscape).
/// - 7 (quantize) uses an adaptive palette; 8 the same palette with each entry
///   moved to its nearest halftone colour; 9 (palette) the picture's own colours
///   when it has at most 256, else the adaptive palette.
/// - The picture is mapped onto the palette with the dither; own colours map
///   exactly.
/// - Pictures saved at 1 or 4 bits keep the palette the save depth gave them,
///   whatever the reduction.
/// - A transparent picture (SaveImage::transparent()) keeps one entry for its
///   transparent colour (reserveTransparentEntry; an adaptive palette leaves
///   room for it): pixels of that RGB, and pixels with alpha 0, take that
///   entry, and no other pixel does.
Result<GifPicture> reduceForGif(const SaveImage& image, int gifCode);

/// The size of a GIF colour table that holds this many colours: a power of two
/// from 2 to 256.
int gifTableSize(int colours);

}  // namespace vantelo::codecs::gif
