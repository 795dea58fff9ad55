// The resize operation: by percent, or to a pixel size with optional bars.
#pragma once

#include <cstdint>

#include "ops/resample.h"

namespace vantelo {

struct ResizeParams {
    bool byPixels = false;
    int percent = 10000;  ///< hundredths of a percent: 10000 = 100 %
    int width = 120;      ///< pixel mode
    int height = 120;
    bool keepRatio = true;                 ///< pixel mode: bars of blankColour keep the ratio
    std::uint32_t blankColour = 0xFFFFFF;  ///< 0xRRGGBB
    int resampler = kResampleLinear;
    bool gifUseBackground = false;     ///< animated GIFs: the GIF's background is the blank colour
    bool gifTransparentBlank = false;  ///< animated GIFs: the blank colour is transparent
};

/// The percent a resize takes, in hundredths: 0.01 % to 400 %.
inline constexpr int kMinResizePercent = 1;
inline constexpr int kMaxResizePercent = 40000;
/// The sides of a pixel-mode resize.
inline constexpr int kMinResizeSide = 1;
inline constexpr int kMaxResizeSide = 4096;

/// Where the resized picture goes: a canvas of canvas size (filled with the
/// blank colour when the inner picture does not cover it) and the inner
/// picture's size and offset.
struct ResizeLayout {
    PictureSize canvas;
    PictureSize inner;
    int x = 0;
    int y = 0;
    bool operator==(const ResizeLayout&) const = default;
};

/// The layout for a width x height source (percent rounding ties-to-even; the
/// three-decimal ratio test; bar offsets).
ResizeLayout resizeLayout(int width, int height, const ResizeParams& params);

/// The resized picture with the params' kernel.
Result<Bitmap> resizeBitmap(const Bitmap& source, const ResizeParams& params);


}  // namespace vantelo
