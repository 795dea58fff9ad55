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
/// (gifReductionForSave / gifDitherForSave).
///
/// Every reduction keeps the picture's own colours when there are at most 256
/// of them; a picture with more gets an adaptive palette, error-diffused unless
/// the dither is "nearest". A transparent picture (SaveImage::transparent())
/// keeps one entry for its transparent colour: pixels of that RGB, and pixels
/// with alpha 0, take that entry.
Result<GifPicture> reduceForGif(const SaveImage& image, int gifCode);

/// The size of a GIF colour table that holds this many colours: a power of two
/// from 2 to 256.
int gifTableSize(int colours);

}  // namespace vantelo::codecs::gif
