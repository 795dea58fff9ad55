// The separable kernel resampler's entry points: ResampleTo picks the
// fixed-point path for opaque pictures and the float path for the others
// (resample_internal.h lists where each part lives).
#include "ops/resample.h"
#include "ops/resample_internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace vantelo {
namespace resample_internal {

// Callers reach this only after sizesValid has refused the sizes. The empty source is tested
// first, so a missing picture is reported as such even when the target size is wrong too.
Error sizeError(const Bitmap& source, int width, int height)
{
    if (source.empty())
        return Error{"no picture to resample", ErrorKind::NoImageData};
    return Error::invalidArgument("cannot resample to " + std::to_string(width) + "x" + std::to_string(height));
}

Error outOfMemory() { return Error::outOfMemory("not enough memory to resample the picture"); }

// A start value for results that fixedPath fills in: each of its ways out replaces this with a
// picture or a more exact error.
Error notYetResampled() { return Error{"the picture was not resampled", ErrorKind::Failed}; }

int knownKind(int kind) { return kind >= kResampleNone && kind <= kResampleSpline ? kind : kResampleNone; }

// At equal size the taps fall on whole distances, where the other kernels are 1 at 0 and 0
// elsewhere. The spline is 2/3 at 0 and 1/6 at 1, so it blurs even then and has to be run.
bool keepsPicture(const Bitmap& source, int width, int height, int kind)
{
    return width == source.width() && height == source.height() && knownKind(kind) != kResampleSpline;
}

}  // namespace resample_internal

using namespace resample_internal;

// A pixel whose alpha rounds to 0 takes the fill (the source's transparent
// colour, else black), so nothing shows through from the transparent pixels
// around it.
std::uint32_t pixelFromPremultiplied(double blue, double green, double red, double alpha, std::uint32_t fill)
{
    const double a = std::clamp(std::nearbyint(alpha), 0.0, 255.0);
    // Written as a negated test so that a NaN alpha takes the fill as well. Past this line alpha
    // is above 0, so the division below is defined.
    if (!(a > 0))
        return fill;
    // Kernels with negative lobes can push alpha past 255, and the colour sums rise with it. With
    // alpha 260 and a colour sum of 52000 the channel is 200; dividing by the clamped 255 would
    // give 204.
    const auto channel = [alpha](double c) { return std::uint32_t(std::clamp(std::nearbyint(c / alpha), 0.0, 255.0)); };
    return argb(std::uint32_t(a), channel(red), channel(green), channel(blue));
}

double resamplerSupport(int kind)
{
    // Indexed by ResamplerKind, so the order must follow the enum; knownKind keeps the index
    // within 0..5.
    constexpr double kSupport[6] = {0.5, 1, 3, 1, 2, 2};
    return kSupport[knownKind(kind)];
}

Result<Bitmap> resampleFixedPoint(const Bitmap& source, int width, int height, int kind, bool vectorCode)
{
    if (!sizesValid(source, width, height))
        return sizeError(source, width, height);
    try {
        Result<Bitmap> result = notYetResampled();
        // The outcome can be ignored here because result already holds either the picture or the
        // reason there is none.
        fixedPath(source, width, height, kind, vectorCode, result);
        return result;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Result<Bitmap> resampleFloat(const Bitmap& source, int width, int height, int kind)
{
    if (!sizesValid(source, width, height))
        return sizeError(source, width, height);
    try {
        return floatPath(source, width, height, kind);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Result<Bitmap> ResampleTo(const Bitmap& source, int width, int height, int kind)
{
    if (!sizesValid(source, width, height))
        return sizeError(source, width, height);
    try {
        if (keepsPicture(source, width, height, kind))
            return source.clone();
        Result<Bitmap> result = notYetResampled();
        // NotApplicable covers weights that do not fit and a row that is not opaque; its error is
        // dropped and the float path starts afresh. Failed, a destination bitmap that could not be
        // made, is returned with its error.
        if (fixedPath(source, width, height, kind, true, result) != FastOutcome::NotApplicable)
            return result;
        return floatPath(source, width, height, kind);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

}  // namespace vantelo
