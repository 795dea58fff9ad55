// Turning and flipping a JPEG file without decoding its pictures: the DCT
// blocks are rearranged as they are (libjpeg-turbo's lossless transform).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "result.h"

namespace vantelo {

enum class JpegTurn { Left, Right, FlipH, FlipV };

struct TransformedJpeg {
    std::vector<std::uint8_t> bytes;  ///< the whole new file, markers copied from the source
    int fullWidth = 0, fullHeight = 0;  ///< the turned picture's size before any trim
    int width = 0, height = 0;          ///< the result's picture size
    /// Partial blocks at an edge that would have moved could not be turned
    /// exactly and were cut off (the result is smaller than the turned source).
    bool trimmed() const;
};

/// The turn of the stored picture that gives, under the orientation tag
/// (1..8) the file keeps, the picture as shown turned by `shown`. A turn
/// becomes the opposite one under a mirroring tag (2, 4, 5, 7); a flip becomes
/// the other flip under a tag that swaps the sides (5..8).
JpegTurn storedTurnFor(JpegTurn shown, int orientation);

/// The file turned or flipped; edge blocks that cannot be transformed exactly
/// are trimmed. Fails on anything that is not a readable baseline or
/// progressive JPEG within the picture size limit, and on a picture less than
/// one block (MCU) across the edge that moves, which has no whole block to keep.
/// With asShown the turn applies to the picture as its orientation tag shows
/// it (the tag is kept, so viewers show it turned as asked); otherwise to the
/// picture as stored.
Result<TransformedJpeg> transformJpegLosslessly(std::span<const std::uint8_t> jpeg, JpegTurn turn,
                                                bool asShown = false);

}  // namespace vantelo
