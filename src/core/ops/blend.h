// The ten blend modes and the step that lays an overlay over a target; the
#pragma once

#include <cstdint>
#include <string>

#include "ops/bitmapfunc.h"

namespace vantelo {

/// The blend modes as stored (0..9); any other value behaves as Normal.
enum BlendMode : int {
    kBlendNormal = 0,
    kBlendAdd = 1,
    kBlendSub = 2,
    kBlendMultiply = 3,
    kBlendDivision = 4,
    kBlendMin = 5,
    kBlendMax = 6,
    kBlendDifference = 7,
    kBlendAverage = 8,
    kBlendExclusion = 9,
};

/// The texts of the modes, in value order.
inline constexpr const char* kBlendModeNames[10] = {"Normal", "Add",  "Sub",        "Multiply", "Division",
                                                    "Min",    "Max",  "Difference", "Average",  "Exclusion"};

/// Where and how an overlay (image or text) goes onto every file.
struct OverlayParams {
    int blendMode = kBlendNormal;
    int alpha = 127;  ///< master alpha 0..255
    int posX = 0;     ///< target column of the overlay's left edge (may be negative)
    int posY = 0;     ///< target row of the overlay's top edge
};

/// The range of the master alpha.
inline constexpr int kMinOverlayAlpha = 0;
inline constexpr int kMaxOverlayAlpha = 255;

/// The per-pixel rule: the overlay pixel f (or its mode's operator result,
/// carrying f's alpha) weighted over b with master alpha m.
std::uint32_t BlendPixel(int mode, std::uint32_t f, std::uint32_t b, int m);

/// The target with the overlay blended in at (posX, posY); same size as the
/// target, neither input changed.
Result<Bitmap> ComposeOverlay(int mode, const Bitmap& target, const Bitmap& overlay, int posX, int posY, int m);

/// ComposeOverlay into the target itself.
void composeOverlayInPlace(int mode, Bitmap& target, const Bitmap& overlay, int posX, int posY, int m);

/// Blends rows in place: target[i] = BlendPixel(mode, overlay[i], target[i], m).
void blendRow(int mode, const std::uint32_t* overlay, std::uint32_t* target, int count, int m);


}  // namespace vantelo
