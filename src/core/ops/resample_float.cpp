// The resampler's float path, for any picture: premultiplied colour and
// alpha in single precision, the hot loops compiled for AVX2 and the baseline.
#include "ops/resample_internal.h"

#include <algorithm>
#include <cstring>

namespace vantelo::resample_internal {

using namespace resample_weights;

namespace {

// A source row premultiplied (colour x alpha, then alpha), zero-padded to the
// layout's read width.
void premultiplyRow(const std::uint32_t* in, int width, float* out)
{
    // Only the first width pixels are written. Anything beyond them keeps the zeros the buffer was
    // created with, because each row of a source covers the same range.
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = in[x];
        const float a = float(alphaOf(p));
        out[4 * x] = float(blueOf(p)) * a;
        out[4 * x + 1] = float(greenOf(p)) * a;
        out[4 * x + 2] = float(redOf(p)) * a;
        out[4 * x + 3] = a;
    }
}

// Four channels side by side (GCC and clang vector extensions).
typedef float Float4 __attribute__((vector_size(16)));

// Each column runs the same number of taps, and a column with fewer real taps meets zero weights
// in the rest. The caller has already advanced start and weights to the region's left column, so
// out begins with that column.
VANTELO_MULTIVERSION
void rowFloat(const float* src, float* out, const int* start, const float* weights, int taps, int dstWidth)
{
    for (int x = 0; x < dstWidth; ++x) {
        const float* p = src + std::size_t(start[x]) * 4;
        const float* w = weights + std::size_t(x) * std::size_t(taps);
        Float4 sum = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k) {
            Float4 pixel;
            // memcpy loads the four floats without asking for 16-byte alignment, which a float
            // pointer does not promise.
            std::memcpy(&pixel, p + 4 * k, sizeof pixel);
            sum += pixel * w[k];
        }
        std::memcpy(out + 4 * std::size_t(x), &sum, sizeof sum);
    }
}

VANTELO_MULTIVERSION
void columnFloat(const float* const* rows, const float* w, int n, std::size_t length, float* sums)
{
    std::fill(sums, sums + length, 0.0f);
    for (int k = 0; k < n; ++k) {
        const float* r = rows[k];
        const float wk = w[k];
        for (std::size_t i = 0; i < length; ++i)
            sums[i] += wk * r[i];
    }
}

// pixelFromPremultiplied for the float sums, rounding half up, four channels
// at a time.
VANTELO_MULTIVERSION
void finishRowFloat(const float* sums, int width, std::uint32_t fill, std::uint32_t* out)
{
    typedef std::int32_t Int4 __attribute__((vector_size(16)));
    typedef std::uint8_t Byte4 __attribute__((vector_size(4)));
    const Float4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
    for (int x = 0; x < width; ++x) {
        Float4 s;
        std::memcpy(&s, sums + 4 * std::size_t(x), sizeof s);
        const float a = s[3];
        const float alpha = std::min(std::max(a, 0.0f), 255.0f) + 0.5f;
        // With 0.5 already added, this tests for an alpha below 0.5, which would round to 0, so
        // the division below never sees a divisor near zero. The negated comparison sends NaN to
        // fill as well.
        if (!(alpha >= 1.0f)) {
            out[x] = fill;
            continue;
        }
        // Divides by the unclamped alpha, since the colour sums carry the same weights: a blue sum
        // of 12800 with alpha 128 gives 100. This also turns s[3] into about 1, so the next line
        // puts the clamped alpha back.
        s *= 1.0f / a;
        s[3] = alpha - 0.5f;
        // Negative weights can push colours outside 0..255. Clamping before the conversion keeps
        // the value within a byte, and truncating s + 0.5 then rounds half up: 99.5 becomes 100,
        // while the top value 255.5 still gives 255.
        s = s < zero ? zero : s;
        s = s > top ? top : s;
        const Byte4 bytes = __builtin_convertvector(__builtin_convertvector(s + 0.5f, Int4), Byte4);
        std::memcpy(out + x, &bytes, sizeof bytes);
    }
}

}  // namespace

FloatFilters floatFilters(const AxisWeights& ax, int srcWidth)
{
    FloatFilters f;
    f.row = paddedLayout(ax, srcWidth, 1);
    const std::size_t width = ax.first.size(), taps = std::size_t(f.row.taps);
    // Slots not set below stay zero and add nothing to the sum; offset[d] puts each column's own
    // weights where its window meets them.
    f.rowWeights.assign(width * taps, 0.0f);
    for (std::size_t d = 0; d < width; ++d)
        for (int k = 0; k < ax.count[d]; ++k)
            f.rowWeights[d * taps + std::size_t(f.row.offset[d] + k)] = float(ax.at(int(d))[k]);
    return f;
}

void floatRegion(const Bitmap& source, const AxisWeights& ay, const FloatFilters& f, const PixelRect& r, Bitmap& dst,
                 int dx, int dy)
{
    const std::uint32_t fill = transparentFill(source);
    const std::size_t rowLength = std::size_t(r.width()) * 4;
    RowRing<float> ring(ay.maxCount, rowLength);
    std::vector<float> premultiplied(std::size_t(f.row.readWidth) * 4, 0.0f);
    std::vector<float> sums(rowLength);
    std::vector<float> columnWeights(static_cast<std::size_t>(ay.maxCount));
    std::vector<const float*> rows(static_cast<std::size_t>(ay.maxCount));

    const int taps = f.row.taps;
    const auto filterRow = [&](int row, float* out) {
        premultiplyRow(source.row(row), source.width(), premultiplied.data());
        rowFloat(premultiplied.data(), out, f.row.start.data() + r.left,
                 f.rowWeights.data() + std::size_t(r.left) * std::size_t(taps), taps, r.width());
        return true;
    };
    for (int y = r.top; y < r.bottom; ++y) {
        const int first = ay.first[std::size_t(y)], n = ay.count[std::size_t(y)];
        (void)ring.fill(first, n, filterRow);
        for (int k = 0; k < n; ++k) {
            // The window wraps round inside the ring, so the pointers are gathered again for each
            // y: with capacity 4, rows 5 to 8 sit in slots 1, 2, 3 and 0. No window is longer than
            // maxCount, so its rows never share a slot.
            rows[std::size_t(k)] = ring.slot(first + k);
            columnWeights[std::size_t(k)] = float(ay.at(y)[k]);
        }
        columnFloat(rows.data(), columnWeights.data(), n, rowLength, sums.data());
        finishRowFloat(sums.data(), r.width(), fill, dst.row(dy + y) + dx + r.left);
    }
}

Result<Bitmap> floatPath(const Bitmap& source, int width, int height, int kind)
{
    // The sizes must be valid already, since axisWeights divides by the destination size before
    // Bitmap::create sees them. Failed vector allocations leave as std::bad_alloc for the caller.
    const AxisWeights ax = axisWeights(source.width(), width, kind);
    const AxisWeights ay = axisWeights(source.height(), height, kind);
    auto made = Bitmap::create(width, height);
    if (!made)
        return made.error();
    Bitmap dst = withFlagsOf(made.take(), source);
    floatRegion(source, ay, floatFilters(ax, source.width()), {0, 0, width, height}, dst, 0, 0);
    return dst;
}

}  // namespace vantelo::resample_internal
