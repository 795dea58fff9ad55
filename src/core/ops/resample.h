// The separable kernel resampler with its six kernels.
#pragma once

#include <cmath>
#include <memory>

#include "ops/bitmapfunc.h"

namespace vantelo {

/// The kernels as stored (settings keys, job field); any other value is None.
enum ResamplerKind : int {
    kResampleNone = 0,     ///< box
    kResampleLinear = 1,   ///< triangle
    kResampleLanczos = 2,  ///< Lanczos, window 3
    kResampleCosine = 3,   ///< raised cosine
    kResampleCubic = 4,    ///< Keys cubic, a = -0.5
    kResampleSpline = 5,   ///< cubic B-spline
};

inline constexpr const char* kResamplerNames[6] = {"None", "Linear", "Lanczos", "Cosine", "Cubic", "Spline"};

/// The kernel's value at distance x = tap - centre (unknown kinds behave as
/// None). The box is half-open, 1 for -0.5 <= x < 0.5, so a point exactly
/// between two pixels takes one of them.
inline double resamplerKernel(int kind, double x)
{
    constexpr double kPi = 3.14159265358979323846;
    const double ax = std::fabs(x);
    switch (kind) {
    case kResampleLinear:
        return ax < 1 ? 1 - ax : 0;
    case kResampleLanczos:
        if (!(ax < 3))
            return 0;
        if (x == 0)
            return 1;
        // sinc(x) sinc(x / 3)
        return 3 * std::sin(kPi * x) * std::sin(kPi * x / 3) / (kPi * kPi * x * x);
    case kResampleCosine:
        if (!(ax < 1))
            return 0;
        return (std::cos(kPi * x) + 1) / 2;
    case kResampleCubic: {
        constexpr double a = -0.5;
        if (ax < 1)
            return (a + 2) * ax * ax * ax - (a + 3) * ax * ax + 1;
        if (ax < 2)
            return a * (ax * ax * ax - 5 * ax * ax + 8 * ax - 4);
        return 0;
    }
    case kResampleSpline:
        if (ax < 1)
            return ax * ax * ax / 2 - ax * ax + 2.0 / 3;
        if (ax < 2)
            return (2 - ax) * (2 - ax) * (2 - ax) / 6;
        return 0;
    default:
        // Half-open, so a point exactly between two pixels takes one of them.
        return x >= -0.5 && x < 0.5 ? 1 : 0;
    }
}

/// The kernel's support radius: 0.5 for the box, 1, 3, 1, 2, 2 for the others.
double resamplerSupport(int kind);

/// A new width x height picture made from the whole source with the kernel;
/// on reduction the kernel is widened by the scale. Colour is filtered
/// premultiplied by alpha, so transparent pixels do not bleed into their
/// neighbours; a pixel that comes out fully transparent takes the source's
/// transparent colour (black when it has none). Interpolating kernels at the
/// source's own size give back the picture unchanged.
Result<Bitmap> ResampleTo(const Bitmap& source, int width, int height, int kind);

/// The plain double-precision form of ResampleTo; the fast one stays within 1
/// of it in every channel.
Result<Bitmap> resampleReference(const Bitmap& source, int width, int height, int kind);

/// ResampleTo's two ways, callable one by one so each can be checked against
/// the reference. The fixed-point way takes opaque pictures only (it fails on
/// a row with alpha below 255, or when the weights would not keep their
/// precision); vectorCode false runs its plain loops instead of the AVX2 code
/// (the results are the same). The float way takes any picture.
Result<Bitmap> resampleFixedPoint(const Bitmap& source, int width, int height, int kind, bool vectorCode = true);
Result<Bitmap> resampleFloat(const Bitmap& source, int width, int height, int kind);

/// One resample of a source of a fixed size, worked out a rectangle at a time:
/// a picture that changes in places is resampled again only where the change
/// reaches. For an opaque source, or at the source's own size, the pixels are
/// exactly ResampleTo's; for any other source exactly resampleFloat's.
class RegionResampler {
public:
    /// The weights for a sourceWidth x sourceHeight source made width x height
    /// with the kernel; fails on sizes ResampleTo refuses or without memory.
    static Result<RegionResampler> create(int sourceWidth, int sourceHeight, int width, int height, int kind);
    RegionResampler(RegionResampler&&) noexcept;
    RegionResampler& operator=(RegionResampler&&) noexcept;
    ~RegionResampler();

    int width() const;
    int height() const;
    /// The destination pixels that read any pixel of the source rectangle
    /// (the whole destination's bounds for a rectangle outside the source: empty).
    PixelRect reach(const PixelRect& sourceRect) const;
    /// The source pixels that the destination rectangle reads.
    PixelRect sourceOf(const PixelRect& rect) const;
    /// Writes the destination rectangle rect, read from source (of the size
    /// given to create), into target with destination pixel (x, y) at
    /// (left + x, top + y). Fails, target untouched, on a source of another
    /// size or a rectangle outside the destination or target; the target keeps
    /// its transparency flags.
    Status resample(const Bitmap& source, const PixelRect& rect, Bitmap& target, int left = 0, int top = 0) const;

private:
    struct State;
    explicit RegionResampler(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

/// A pixel from kernel-weighted sums of premultiplied colour (colour x alpha)
/// and of alpha, the weights summing to 1: alpha rounded and clamped, colour
/// divided back by the unclamped alpha; a pixel whose alpha rounds to 0 is fill
/// (0x00RRGGBB).
std::uint32_t pixelFromPremultiplied(double blue, double green, double red, double alpha, std::uint32_t fill);

/// The size FitWithin gives a width x height picture in a boxWidth x boxHeight box.
struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};
/// {0, 0} when a side is not positive; a side that would be 0 becomes 1.
PictureSize fitWithinSize(int width, int height, int boxWidth, int boxHeight);

/// Scales the bitmap in place to fit the box with its aspect ratio kept (up as
/// well as down) with the kernel; fails with the bitmap unchanged.
Status FitWithin(Bitmap& bitmap, int boxWidth, int boxHeight, int kind);

}  // namespace vantelo
