// The blend modes, the overlay step and the image blend job operation.
#include "ops/blend.h"

#include <algorithm>
#include <cstdlib>


namespace vantelo {
namespace {

#define VANTELO_ALWAYS_INLINE inline __attribute__((always_inline))

// The channel operators of modes 1..9; f is the overlay's channel, b the target's.
template <int Mode>
VANTELO_ALWAYS_INLINE int channelOperator(int f, int b)
{
    if constexpr (Mode == kBlendAdd)
        return std::min(f + b, 255);
    else if constexpr (Mode == kBlendSub)
        return std::max(f - b, 0);
    else if constexpr (Mode == kBlendMultiply)
        return (f * b) >> 8;
    else if constexpr (Mode == kBlendDivision)
        // b * 256 / f truncated: the float quotient of two integers below 2^17 is
        // never close enough to the next integer to truncate wrongly.
        return f == 0 ? 255 : std::min(int(float(b * 256) / float(f)), 255);
    else if constexpr (Mode == kBlendMin)
        return std::min(f, b);
    else if constexpr (Mode == kBlendMax)
        return std::max(f, b);
    else if constexpr (Mode == kBlendDifference)
        return std::abs(f - b);
    else if constexpr (Mode == kBlendAverage)
        return (f + b + 1) >> 1;
    else if constexpr (Mode == kBlendExclusion)
        return std::clamp(f + b - ((f * b) >> 7), 0, 255);
    else
        return f;
}

// The weighted blend of every channel: (b * 256 + (c - b) * w + 128) >> 8 is
// never negative and lies in 0..255; with w = 0 it gives b itself, so the rule's
// "unchanged when w is 0" needs no branch.
template <int Mode>
VANTELO_ALWAYS_INLINE void blendRowT(const std::uint32_t* overlay, std::uint32_t* target, int count, int m1)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t f = overlay[i], b = target[i];
        const int fa = int(f >> 24);
        const int w = (m1 * fa) >> 8;
        std::uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int fc = int((f >> shift) & 0xFF), bc = int((b >> shift) & 0xFF);
            // The operator decides the colour; the overlay's own alpha and m decide the strength.
            const int c = shift == 24 && Mode != kBlendNormal ? fa : channelOperator<Mode>(fc, bc);
            result |= std::uint32_t((bc * 256 + (c - bc) * w + 128) >> 8) << shift;
        }
        target[i] = result;
    }
}

VANTELO_MULTIVERSION
void blendRows(int mode, const std::uint32_t* overlay, std::uint32_t* target, int count, int m1)
{
    switch (mode) {
    case kBlendAdd: return blendRowT<kBlendAdd>(overlay, target, count, m1);
    case kBlendSub: return blendRowT<kBlendSub>(overlay, target, count, m1);
    case kBlendMultiply: return blendRowT<kBlendMultiply>(overlay, target, count, m1);
    case kBlendDivision: return blendRowT<kBlendDivision>(overlay, target, count, m1);
    case kBlendMin: return blendRowT<kBlendMin>(overlay, target, count, m1);
    case kBlendMax: return blendRowT<kBlendMax>(overlay, target, count, m1);
    case kBlendDifference: return blendRowT<kBlendDifference>(overlay, target, count, m1);
    case kBlendAverage: return blendRowT<kBlendAverage>(overlay, target, count, m1);
    case kBlendExclusion: return blendRowT<kBlendExclusion>(overlay, target, count, m1);
    default: return blendRowT<kBlendNormal>(overlay, target, count, m1);
    }
}

int masterWeight(int m) { return std::clamp(m, 0, 255) + 1; }

}  // namespace

std::uint32_t BlendPixel(int mode, std::uint32_t f, std::uint32_t b, int m)
{
    std::uint32_t target = b;
    blendRows(mode, &f, &target, 1, masterWeight(m));
    return target;
}

void blendRow(int mode, const std::uint32_t* overlay, std::uint32_t* target, int count, int m)
{
    blendRows(mode, overlay, target, count, masterWeight(m));
}

void composeOverlayInPlace(int mode, Bitmap& target, const Bitmap& overlay, int posX, int posY, int m)
{
    // Only the rectangle where the laid overlay and the target overlap is touched.
    const std::int64_t x0 = std::max<std::int64_t>(0, posX), y0 = std::max<std::int64_t>(0, posY);
    const std::int64_t x1 = std::min<std::int64_t>(target.width(), std::int64_t(posX) + overlay.width());
    const std::int64_t y1 = std::min<std::int64_t>(target.height(), std::int64_t(posY) + overlay.height());
    if (target.empty() || overlay.empty() || x0 >= x1 || y0 >= y1)
        return;
    const int m1 = masterWeight(m);
    for (std::int64_t y = y0; y < y1; ++y)
        blendRows(mode, overlay.row(int(y - posY)) + (x0 - posX), target.row(int(y)) + x0, int(x1 - x0), m1);
}

Result<Bitmap> ComposeOverlay(int mode, const Bitmap& target, const Bitmap& overlay, int posX, int posY, int m)
{
    if (target.empty())
        return Error{"the target picture is empty", ErrorKind::NoImageData};
    auto result = target.clone();
    if (result)
        composeOverlayInPlace(mode, *result, overlay, posX, posY, m);
    return result;
}

}  // namespace vantelo
