// GifCode: the GIF writer's dither (bits 0..7) and colour reduction (bits 8..15)
// packed in one integer, as the settings store and the conversion job keep it.
#pragma once

namespace vantelo {

enum class GifDither : int { Nearest = 0, FloydSteinberg = 1, Stucki = 2, Sierra = 3, Burkes = 4 };

enum class GifReduction : int {
    None = 0,
    Windows20 = 1,
    Windows256 = 2,
    WindowsGray = 3,
    Monochrome = 4,
    Grayscale = 5,
    Netscape = 6,
    Quantize = 7,
    QuantizeWindows = 8,
    Palette = 9,
};

/// The default: Windows 256 colours with Floyd-Steinberg.
constexpr int kDefaultGifCode = 0x201;

constexpr int gifDitherIndex(int code) { return code & 0xFF; }
constexpr int gifReductionIndex(int code) { return (code >> 8) & 0xFF; }
constexpr int makeGifCode(int dither, int reduction) { return ((reduction & 0xFF) << 8) | (dither & 0xFF); }

/// The dither the GIF writer uses: 0..4 as stored, anything else Floyd-Steinberg.
constexpr GifDither gifDitherForSave(int code)
{
    const int d = gifDitherIndex(code);
    return d <= 4 ? GifDither(d) : GifDither::FloydSteinberg;
}

/// The reduction the GIF writer uses: 1..9 as stored; 0 ("None") and anything
/// from 10 up give Windows 256 colours.
constexpr GifReduction gifReductionForSave(int code)
{
    const int r = gifReductionIndex(code);
    return (r >= 1 && r <= 9) ? GifReduction(r) : GifReduction::Windows256;
}

}  // namespace vantelo
