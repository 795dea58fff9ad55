// The picture as an encoder sees it: the bitmap reduced to the bit depth the save
// step asks for. Palettised depths (1, 4, 8) hold an index per pixel; the direct
// depths (15, 16, 24, 32) are read row by row from the bitmap itself, so large
// pictures are never copied on their way into an encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "imagefiles/bitmap.h"

namespace vantelo {

class SaveImage {
public:
    /// Reduce for saving: 1, 4 and 8 make a palette (a picture with no more
    /// colours than the depth allows keeps exactly its own colours), 15 and 16
    /// keep 5-5-5 / 5-6-5 bits of each channel, 24 drops alpha; any other value
    /// leaves the 32-bit picture as it is.
    static Result<SaveImage> prepare(const Bitmap& bitmap, int depth);

    int width() const { return m_bitmap->width(); }
    int height() const { return m_bitmap->height(); }
    /// 1, 4, 8, 15, 16, 24 or 32.
    int depth() const { return m_depth; }
    bool palettised() const { return m_depth <= 8; }
    /// True for a 32-bit picture with some pixel not fully opaque.
    bool hasAlpha() const { return m_hasAlpha; }
    /// True when every pixel is grey (red = green = blue).
    bool isGrey() const;

    /// Palette entries as 0xAARRGGBB (alpha 255), at most 2^depth of them.
    const std::vector<std::uint32_t>& palette() const { return m_palette; }
    /// One palette index per pixel of row y (palettised depths only).
    const std::uint8_t* indexRow(int y) const { return m_indices.data() + std::size_t(y) * width(); }

    /// Row y as R, G, B bytes (3 x width).
    void rgbRow(int y, std::uint8_t* out) const;
    /// Row y as R, G, B, A bytes (4 x width); alpha is 255 below 32 bits.
    void rgbaRow(int y, std::uint8_t* out) const;
    /// Row y as 0xAARRGGBB words, reduced like the other rows.
    void pixelRow(int y, std::uint32_t* out) const;

    const Bitmap& bitmap() const { return *m_bitmap; }
    bool transparent() const { return m_bitmap->transparent; }
    /// 0x00RRGGBB
    std::uint32_t transparentColour() const { return m_bitmap->transparentColour; }

private:
    const Bitmap* m_bitmap = nullptr;
    int m_depth = 32;
    bool m_hasAlpha = false;
    std::vector<std::uint32_t> m_palette;
    std::vector<std::uint8_t> m_indices;
};

/// Expand a 5-bit channel to 8 bits (bit replication, so 31 becomes 255).
constexpr std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
/// Expand a 6-bit channel to 8 bits.
constexpr std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }

}  // namespace vantelo
