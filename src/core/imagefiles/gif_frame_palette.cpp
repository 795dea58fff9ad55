// The GIF writer's colour reduction for frames written one by one.
#include "imagefiles/gif_frame_palette.h"

#include "imagefiles/codecs/gif_internal.h"
#include "imagefiles/codecs/gif_reduction.h"
#include "imagefiles/gif_code.h"
#include "imagefiles/save_image.h"

namespace vantelo {

// Brings a 32-bit picture down to palette indices through the GIF writer's own reduction, and
// looks up single colours in a finished palette.
Result<IndexedPicture> gifFramePicture(const Bitmap& picture, int gifCode)
{
    auto image = SaveImage::prepare(picture, 32);
    if (!image)
        return image.error();
    // Only the reduction half of gifCode is kept: 0x201 is passed on as 0x200, which turns
    // Floyd-Steinberg into Nearest.
    auto reduced =
        codecs::gif::reduceForGif(*image, makeGifCode(int(GifDither::Nearest), gifReductionIndex(gifCode)));
    if (!reduced)
        return reduced.error();
    return std::move(reduced->picture);
}

int nearestGifEntry(const std::vector<std::uint32_t>& palette, std::uint32_t colour)
{
    codecs::gif::NearestColour nearest(palette);
    return nearest.nearest(int(redOf(colour)), int(greenOf(colour)), int(blueOf(colour)));
}

}  // namespace vantelo
