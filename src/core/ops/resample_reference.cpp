// The resampler's plain double-precision definition, which the fast paths
// are checked against.
#include "ops/resample.h"
#include "ops/resample_internal.h"

#include <new>
#include <vector>

namespace vantelo {

using namespace resample_internal;
using namespace resample_weights;

// Filters every source row to the new width into mid, then combines those rows down each column,
// keeping doubles throughout so that rounding waits for the final pixel. Running out of memory for
// the tables or mid comes back as an error, not an exception.
Result<Bitmap> resampleReference(const Bitmap& source, int width, int height, int kind)
{
    if (!sizesValid(source, width, height))
        return sizeError(source, width, height);
    try {
        if (keepsPicture(source, width, height, kind))
            return source.clone();
        const AxisWeights ax = axisWeights(source.width(), width, kind);
        const AxisWeights ay = axisWeights(source.height(), height, kind);
        // Horizontal pass: premultiplied colour and alpha of every source row.
        std::vector<double> mid(std::size_t(source.height()) * std::size_t(width) * 4);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < width; ++x) {
                double* m = mid.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                for (int k = 0; k < ax.count[std::size_t(x)]; ++k) {
                    const std::uint32_t p = source.pixel(ax.first[std::size_t(x)] + k, y);
                    const double w = ax.at(x)[k], a = alphaOf(p);
                    // Weighting colour by alpha keeps transparent pixels from tinting the result:
                    // opaque red beside fully transparent blue, each at weight 0.5, gives red
                    // 32512.5 over alpha 127.5, which is 255, and no blue.
                    m[0] += w * blueOf(p) * a;
                    m[1] += w * greenOf(p) * a;
                    m[2] += w * redOf(p) * a;
                    m[3] += w * a;
                }
            }
        }
        auto made = Bitmap::create(width, height);
        if (!made)
            return made.error();
        Bitmap dst = withFlagsOf(made.take(), source);
        const std::uint32_t fill = transparentFill(source);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double s[4] = {0, 0, 0, 0};
                for (int k = 0; k < ay.count[std::size_t(y)]; ++k) {
                    // mid holds one row for each source row, so the vertical taps index it
                    // directly, without the wrapping a row ring would need.
                    const std::size_t sourceRow = std::size_t(ay.first[std::size_t(y)] + k);
                    const double* m = mid.data() + (sourceRow * std::size_t(width) + std::size_t(x)) * 4;
                    for (int c = 0; c < 4; ++c)
                        s[c] += ay.at(y)[k] * m[c];
                }
                dst.setPixel(x, y, pixelFromPremultiplied(s[0], s[1], s[2], s[3], fill));
            }
        }
        return dst;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

}  // namespace vantelo
