// Rounded corners with an optional solid border.
#pragma once

#include <cstdint>

#include "ops/bitmapfunc.h"

namespace vantelo {

struct RoundCornerParams {
    int radius = 10;       ///< 0 cuts nothing
    int borderWidth = 0;   ///< added on every side; 0 adds none
    std::uint32_t borderColour = 0xFFFFFF;
    std::uint32_t cornerColour = 0;  ///< colour of the disc mask
    bool cutTopLeft = true;
    bool cutTopRight = true;
    bool cutBottomLeft = true;
    bool cutBottomRight = true;
};

/// The ranges of radius and borderWidth, in pixels.
inline constexpr int kMinCornerRadius = 0;
inline constexpr int kMaxCornerRadius = 300;
inline constexpr int kMinBorderWidth = 0;
inline constexpr int kMaxBorderWidth = 300;

/// The framed picture with the chosen corners cut to a quarter disc; pixels
/// outside the disc become all-zero, pixels the disc touches at all are kept.
Result<Bitmap> RoundCornerImage(const Bitmap& image, const RoundCornerParams& params);


}  // namespace vantelo
