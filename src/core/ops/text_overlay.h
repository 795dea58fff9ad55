// One line of outlined text rendered into an overlay image and blended onto
// each picture.
#pragma once

#include <cstdint>
#include <string>

#include "ops/bitmapfunc.h"

namespace vantelo {

/// What the text looks like; colours are 0xRRGGBB, 0 is black.
struct TextOverlayParams {
    std::string text = "Text";
    std::string fontName = "굴림";
    int fontHeight = 50;  ///< character-cell height in pixels (not a point size)
    bool bold = false;
    bool italic = false;
    std::uint32_t textColour = 0xFFFFFF;
    std::uint32_t backColour = 0;          ///< black: no background box
    std::uint32_t outlineColour = 0x000080;
    double outlineWidth = 1.0;             ///< <= 0 draws 1 pixel wide
    bool shadow = false;
    std::uint32_t shadowColour = 0x808080;
};

/// The font heights the text settings offer, in pixels (the renderer takes more).
inline constexpr int kMinSettableFontHeight = 1;
inline constexpr int kMaxSettableFontHeight = 1024;
/// The range of outlineWidth, in pixels.
inline constexpr int kMinOutlineWidth = 0;
inline constexpr int kMaxOutlineWidth = 1024;

/// The position presets, index 0..9.
inline constexpr const char* kTextAnchorNames[10] = {"임의 위치", "좌측 위",   "중간 위", "우측 위",   "좌측 중간",
                                                     "우측중간",  "중간",      "좌측 아래", "중간 아래", "우측 아래"};

struct OverlayPosition {
    int x = 0;
    int y = 0;
    bool operator==(const OverlayPosition&) const = default;
};

/// The overlay's position for a preset on a w x h picture with a W x H overlay;
/// anchor 0 (free position) and unknown anchors give `current`.
OverlayPosition TextAnchorPosition(int anchor, int w, int h, int W, int H, OverlayPosition current = {});

/// The text rendered into a W x H overlay (its size is the bitmap's size).
Result<Bitmap> RenderTextOverlay(const TextOverlayParams& params);


}  // namespace vantelo
