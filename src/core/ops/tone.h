// Colour (contrast, brightness, saturation), gamma and greyscale.
#pragma once

#include <array>
#include <cstdint>

#include "ops/bitmapfunc.h"

namespace vantelo {

struct ColourParams {
    int contrast = 0;      ///< -255..1023
    int brightness = 0;    ///< -1023..255
    int saturation = 255;  ///< 0..1279, 255 unchanged
};

/// The ranges of the three colour settings.
inline constexpr int kMinContrast = -255;
inline constexpr int kMaxContrast = 1023;
inline constexpr int kMinBrightness = -1023;
inline constexpr int kMaxBrightness = 255;
inline constexpr int kMinSaturation = 0;
inline constexpr int kMaxSaturation = 1279;

struct GammaParams {
    int gammaPercent = 100;  ///< 1..199
};

/// The range of gammaPercent.
inline constexpr int kMinGammaPercent = 1;
inline constexpr int kMaxGammaPercent = 199;

/// The three passes in place (contrast, brightness, saturation); alpha untouched.
void adjustColour(Bitmap& bitmap, const ColourParams& params);
/// One pass each, for callers that pause between them.
void applyContrast(Bitmap& bitmap, int contrast);
void applyBrightness(Bitmap& bitmap, int brightness);
void applySaturation(Bitmap& bitmap, int saturation);

using GammaTable = std::array<std::uint8_t, 256>;
/// 2 - gammaPercent / 100.
double gammaExponent(int gammaPercent);
/// T[i] = round-half-even((i / 255)^e * 255 + 0.5), at most 255; identity for e = 1.
GammaTable buildGammaTable(double exponent);
/// destination's blue, green and red bytes = T of source's (same size; the two
/// may be the same bitmap); alpha copied. Row by row; fails with
/// ErrorKind::Stopped when a stop request ended it early (lower rows then stay
/// as they were), or when the sizes differ (nothing done).
Status applyGammaTable(const GammaTable& table, const Bitmap& source, Bitmap& destination,
                       OperationControl* control = nullptr);

/// The grey level of a pixel with the weights 0.213, 0.715, 0.072.
std::uint8_t greyLevel(std::uint32_t pixel);
/// The opaque grey picture (alpha dropped).
Result<Bitmap> greyscaleBitmap(const Bitmap& source);

/// adjustColour with a runner's control: the three passes one by one with a
/// pause after each (the same pixels as the single pass); without one, the single pass.
void adjustColour(Bitmap& bitmap, const ColourParams& params, OperationControl* control);
/// The gamma correction in place. A stop request before or during it ends it
/// early (ErrorKind::Stopped; rows not reached stay as they were).
Status correctGamma(Bitmap& bitmap, const GammaParams& params, OperationControl* control = nullptr);
/// The opaque grey picture in place of the bitmap; fails only for an empty bitmap.
Status greyscaleInPlace(Bitmap& bitmap);

}  // namespace vantelo
