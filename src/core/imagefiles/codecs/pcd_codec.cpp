// Kodak Photo CD image pacs: the Base picture (768 x 512), turned upright.
//
// Layout read here (all offsets from the start of the file):
//   0x0E02       orientation, low 2 bits: the turn that makes the picture upright
//                  0 none (landscape as stored)
//                  1 turn 90 degrees counter-clockwise (portrait, 512 x 768)
//                  2 turn 180 degrees
//                  3 turn 90 degrees clockwise (portrait, 512 x 768)
//   0x2000       Base/16 (192 x 128), 0xB800 Base/4 (384 x 256): not read
//   0x30000      Base (768 x 512), PhotoYCC 4:2:0 in 256 row pairs of 2304 bytes:
//                  768 Y of row 2k | 768 Y of row 2k+1 | 384 C1 | 384 C2
//
// PhotoYCC to RGB (8-bit, no colour management), each channel rounded and
// clamped to 0..255:
//   L   = 1.3584 * Y
//   C1' = 2.2179 * (C1 - 156)
//   C2' = 1.8215 * (C2 - 137)
//   R = L + C2'    G = L - 0.194 * C1' - 0.509 * C2'    B = L + C1'
// Each chroma sample covers a 2 x 2 block of pixels (nearest neighbour).
#include <algorithm>
#include <cmath>

#include "imagefiles/codecs/codecs.h"

namespace vantelo::codecs {
namespace {

constexpr std::size_t kOrientationOffset = 0x0E02;
constexpr std::size_t kBaseOffset = 0x30000;
constexpr int kBaseWidth = 768, kBaseHeight = 512;
constexpr std::size_t kPairBytes = std::size_t(kBaseWidth) * 2 + std::size_t(kBaseWidth / 2) * 2;
constexpr std::size_t kBaseEnd = kBaseOffset + kPairBytes * std::size_t(kBaseHeight / 2);

std::uint32_t channel(double v) { return std::uint32_t(std::clamp(std::lround(v), 0L, 255L)); }

std::uint32_t rgbFromYcc(std::uint8_t y, std::uint8_t c1, std::uint8_t c2)
{
    const double l = 1.3584 * y;
    const double c1p = 2.2179 * (int(c1) - 156);
    const double c2p = 1.8215 * (int(c2) - 137);
    return argb(255, channel(l + c2p), channel(l - 0.194 * c1p - 0.509 * c2p), channel(l + c1p));
}

}  // namespace

Result<Decoded> decodePcd(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (file.size() < kBaseEnd)
        return Error::corrupt("Photo CD file ends before its Base picture");
    const int orientation = file[kOrientationOffset] & 3;
    const bool portrait = orientation == 1 || orientation == 3;
    auto bitmap = Bitmap::create(portrait ? kBaseHeight : kBaseWidth, portrait ? kBaseWidth : kBaseHeight, context.limits);
    if (!bitmap)
        return bitmap.error();

    // Stored (x, y) to its upright place.
    //   1: (y, W-1-x)   2: (W-1-x, H-1-y)   3: (H-1-y, x)
    auto place = [&](int x, int y, std::uint32_t colour) {
        switch (orientation) {
        case 0: bitmap->setPixel(x, y, colour); break;
        case 1: bitmap->setPixel(y, kBaseWidth - 1 - x, colour); break;
        case 2: bitmap->setPixel(kBaseWidth - 1 - x, kBaseHeight - 1 - y, colour); break;
        default: bitmap->setPixel(kBaseHeight - 1 - y, x, colour); break;
        }
    };
    for (int pair = 0; pair < kBaseHeight / 2; ++pair) {
        const std::uint8_t* luma = file.data() + kBaseOffset + std::size_t(pair) * kPairBytes;
        const std::uint8_t* c1 = luma + 2 * kBaseWidth;
        const std::uint8_t* c2 = c1 + kBaseWidth / 2;
        for (int half = 0; half < 2; ++half) {
            const std::uint8_t* row = luma + std::size_t(half) * kBaseWidth;
            for (int x = 0; x < kBaseWidth; ++x)
                place(x, 2 * pair + half, rgbFromYcc(row[x], c1[x / 2], c2[x / 2]));
        }
    }
    return Decoded{bitmap.take(), 24};
}

}  // namespace vantelo::codecs
