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

/// The file turned or flipped; edge blocks that cannot be transformed exactly
/// are trimmed. Fails on anything that is not a readable baseline or
/// progressive JPEG within the picture size limit, and on a picture less than
/// one block (MCU) across the edge that moves, which has no whole block to keep.
Result<TransformedJpeg> transformJpegLosslessly(std::span<const std::uint8_t> jpeg, JpegTurn turn);

}  // namespace vantelo
