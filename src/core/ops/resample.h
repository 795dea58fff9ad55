// The separable kernel resampler with its six kernels, and the process-wide
// work resampler.
#pragma once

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

/// The kernel's value at distance x (unknown kinds behave as None).
double resamplerKernel(int kind, double x);
/// The kernel's support radius: 0.5 for the box, 1, 3, 1, 2, 2 for the others.
double resamplerSupport(int kind);

/// The work resampler (SAMPLEMODEW): previews, printing and free rotation.
/// Safe to read and set from any thread.
int workResampler();
void setWorkResampler(int kind);

/// A new width x height picture made from the whole source with the kernel;
/// on reduction the kernel is widened by the scale. Colour is filtered
/// premultiplied by alpha, so transparent pixels do not bleed into their
/// neighbours.
Result<Bitmap> ResampleTo(const Bitmap& source, int width, int height, int kind);
/// The same with the work resampler.
Result<Bitmap> ResampleTo(const Bitmap& source, int width, int height);

/// The plain double-precision form of ResampleTo; the fast one stays within 1
/// of it in every channel.
Result<Bitmap> resampleReference(const Bitmap& source, int width, int height, int kind);

/// The size FitWithin gives a width x height picture in a boxWidth x boxHeight box.
struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};
PictureSize fitWithinSize(int width, int height, int boxWidth, int boxHeight);

/// Scales the bitmap in place to fit the box with its aspect ratio kept (up as
/// well as down) with the work resampler; false, bitmap unchanged, on failure.
bool FitWithin(Bitmap& bitmap, int boxWidth, int boxHeight);

}  // namespace vantelo
