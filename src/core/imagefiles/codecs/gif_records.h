// The records of a GIF after its screen descriptor, read with giflib: the
// extensions before each image gathered, then the image's descriptor.
//
//   screen | [extension ...] image | [extension ...] image | ... | [extension ...] trailer
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/gif_extension.h"
#include "result.h"

namespace vantelo::codecs::gif {

/// LZW codes are at least 3 bits wide and none stands for more than 4096
/// pixels, so a byte of image data holds at most 8 / 3 * 4096 < 16384 pixels.
constexpr std::uint64_t kMaxPixelsPerLzwByte = 16384;

/// False when a frame of this many pixels cannot be complete in the bytes
/// left in the file: such a frame is refused before anything is allocated.
constexpr bool frameFitsData(std::uint64_t pixels, std::size_t bytesLeft)
{
    return pixels <= std::uint64_t(bytesLeft) * kMaxPixelsPerLzwByte;
}

/// What stands before an image: its graphic control and the other extensions.
struct GifLeadIn {
    std::optional<GifControl> control;
    std::vector<GifExtension> extensions;
};

/// Reads records up to the next image descriptor and reads that (gif->Image
/// then holds it): true; false at the trailer. Extensions met on the way are
/// added to leadIn, a graphic control replacing leadIn.control (a malformed
/// one is ignored, as viewers do). endMessage is the error when the records
/// cannot be read on.
Result<bool> readToNextImage(GifFileType* gif, GifLeadIn& leadIn, const std::string& endMessage);

}  // namespace vantelo::codecs::gif
