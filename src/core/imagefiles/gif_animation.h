// The GIF frame model: every frame of a GIF with its place, colour table,
// interlace flag, graphic control (delay, disposal, transparency) and the
// extensions around it, read and written with giflib. The animated-GIF resize
// and the viewer's animation work on this; loading a GIF as one picture takes
// the first frame through the ordinary decoder instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/gif_extension.h"
#include "result.h"

namespace vantelo {

/// One image of a GIF.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    /// The local colour table as 0xFFRRGGBB; empty when the frame uses the global one.
    std::vector<std::uint32_t> localPalette;
    /// width x height palette indices, rows in display order (top to bottom).
    std::vector<std::uint8_t> indices;
    std::optional<GifControl> control;
    /// Extensions that stood before this frame (besides its control), in order.
    std::vector<GifExtension> extensions;
    bool operator==(const GifFrame&) const = default;
};

/// A whole GIF.
struct GifAnimation {
    int screenWidth = 0, screenHeight = 0;
    int colourResolution = 8;
    int backgroundIndex = 0;
    std::vector<std::uint32_t> globalPalette;  ///< empty: no global table
    std::vector<GifFrame> frames;
    /// Extensions after the last frame.
    std::vector<GifExtension> trailingExtensions;

    /// The loop count of the first frame's looping extension (searching all of
    /// its extensions); nothing when it has none.
    std::optional<int> loopCount() const;
    /// The background colour when there is a global table holding its index.
    std::optional<std::uint32_t> backgroundColour() const;
    /// The colour table a frame's indices refer to.
    const std::vector<std::uint32_t>& paletteOf(const GifFrame& frame) const;
    bool operator==(const GifAnimation&) const = default;
};

/// Every frame of a GIF. Frames are checked against the bytes left in the file
/// and the limits before anything is allocated for them; all frames together
/// may hold at most 4 x limits.maxPixels pixels.
Result<GifAnimation> readGifAnimation(std::span<const std::uint8_t> file, const Limits& limits = {});

/// Let frames share one colour table where possible: a local table equal to the
/// global one is dropped; frames whose used colours fit together in 256 entries
/// (one entry kept for transparency) get one global table.
void shareColourTables(GifAnimation& animation);

/// Writes the animation (GIF89a when it needs it) with LZW compression.
Status writeGifAnimation(std::FILE* out, const GifAnimation& animation);

}  // namespace vantelo
