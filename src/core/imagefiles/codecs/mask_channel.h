// Channels of pixels described by bit masks (BMP bit fields, DDS pixel formats):
// where a channel's bits lie in the pixel word, and its value scaled to 8 bits.
#pragma once

#include <bit>
#include <cstdint>

namespace vantelo::codecs {

/// One colour channel of a masked pixel word.
///
///   mask 0x07E0 (5-6-5 green):  ..... GGGGGG .....   shift 5, bits 6
struct MaskChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    /// The channel of pixel word px scaled to 0..255; 0 for an empty mask.
    /// Wide channels keep their top 8 bits; narrow ones repeat their bits
    /// (5 bits 10110 -> 10110101), so the channel's largest value becomes 255.
    constexpr std::uint32_t of(std::uint32_t px) const
    {
        if (!mask)
            return 0;
        const std::uint32_t v = (px & mask) >> shift;
        if (bits >= 8)
            return v >> (bits - 8);
        std::uint32_t r = v << (8 - bits);
        for (int k = bits; k < 8; k *= 2)
            r |= r >> k;
        return r & 0xFF;
    }
};

/// The channel of mask in c (an empty channel for mask 0); false, with c
/// unusable, for a mask whose bits are not one contiguous run.
constexpr bool maskChannel(std::uint32_t mask, MaskChannel& c)
{
    c = {};
    if (!mask)
        return true;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    const std::uint32_t m = mask >> c.shift;
    if (m & (m + 1))
        return false;
    c.bits = std::popcount(m);
    return true;
}

}  // namespace vantelo::codecs
