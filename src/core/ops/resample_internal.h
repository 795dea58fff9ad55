// What the resampler's files share: the rules every path keeps, the row ring,
// and the fixed-point and float paths as the entry points and the region
// resampler call them.
//
//   resample.cpp            ResampleTo and the public one-path entry points
//   resample_reference.cpp  the plain double-precision definition
//   resample_fixed.cpp      fixed-point path (opaque pictures), plain loops
//   resample_avx2.cpp       the fixed-point path's AVX2 loops
//   resample_float.cpp      float path (any picture)
//   resample_region.cpp     RegionResampler
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ops/bitmapfunc.h"
#include "ops/resample_weights_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VANTELO_AVX2_CODE 1
#define VANTELO_AVX2_TARGET __attribute__((target("avx2")))
#endif

namespace vantelo::resample_internal {

using resample_weights::AxisWeights;
using resample_weights::PaddedLayout;

// The kind itself when it is one of the six, else None.
int knownKind(int kind);

inline std::uint32_t transparentFill(const Bitmap& source)
{
    return source.transparent ? (source.transparentColour & 0xFFFFFFu) : 0u;
}

Error sizeError(const Bitmap& source, int width, int height);
Error outOfMemory();
/// The placeholder a fast path's result holds until it is made.
Error notYetResampled();

inline bool sizesValid(const Bitmap& source, int width, int height)
{
    return !source.empty() && Bitmap::sizeAllowed(width, height);
}

// Interpolating kernels at the source's own size give back every pixel.
bool keepsPicture(const Bitmap& source, int width, int height, int kind);

inline Bitmap withFlagsOf(Bitmap b, const Bitmap& source)
{
    b.transparent = source.transparent;
    b.transparentColour = source.transparentColour;
    return b;
}

// The rows a horizontal pass writes, kept only while the vertical pass needs
// them: row r lives in slot r % capacity. Windows move forward only, so every
// source row is filtered once.
template <class T>
class RowRing {
public:
    RowRing(int capacity, std::size_t rowLength)
        : m_capacity(capacity), m_length(rowLength), m_data(std::size_t(capacity) * rowLength)
    {
    }
    T* slot(int row) { return m_data.data() + std::size_t(row % m_capacity) * m_length; }

    /// Filters the rows first..first+count-1 not done yet with filter(row, out).
    template <class Filter>
    bool fill(int first, int count, Filter&& filter)
    {
        for (int r = std::max(m_next, first); r < first + count; ++r)
            if (!filter(r, slot(r)))
                return false;
        m_next = std::max(m_next, first + count);
        return true;
    }

private:
    int m_capacity;
    std::size_t m_length;
    std::vector<T> m_data;
    int m_next = 0;
};

enum class FastOutcome { Done, NotApplicable, Failed };

// ---------------------------------------------------------------------------
// Fixed-point path (opaque pictures): int16 weights, a 16-bit intermediate with
// kFraction extra bits, 32-bit sums.

inline constexpr int kFraction = 6;

struct FixedFilters {
    PaddedLayout row;               // horizontal layout
    std::vector<std::int16_t> rowWeights;  // dst width x row.taps
    int rowShift = 0;
    int columnStride = 0;           // even
    std::vector<int> columnFirst;
    std::vector<int> columnCount;
    std::vector<std::int16_t> columnWeights;  // dst height x columnStride, zero past the count
    int columnShift = 0;
    int ringRows = 0;
};

// The filters for the two axes; false when the weights would not keep their
// precision in 16 bits.
bool fixedFilters(const AxisWeights& ax, const AxisWeights& ay, int srcWidth, FixedFilters& f);

// The rectangle r of the destination through the fixed-point filters, written
// into dst with r's corner at (dx + r.left, dy + r.top). NotApplicable when a
// source row it reads is not opaque (dst may then be partly written).
FastOutcome fixedRegion(const Bitmap& source, const FixedFilters& f, const PixelRect& r, Bitmap& dst, int dx, int dy,
                        bool vectorCode, Result<Bitmap>& result);

// The whole picture through the fixed-point path, into result when Done.
FastOutcome fixedPath(const Bitmap& source, int width, int height, int kind, bool vectorCode, Result<Bitmap>& result);

#if defined(VANTELO_AVX2_CODE)
bool haveAvx2();

// One source row through the horizontal filter for destination columns
// x0..x1-1: 4 channels per destination pixel, out[0] for column x0.
VANTELO_AVX2_TARGET void rowFixedAvx2(const std::uint8_t* src, std::int16_t* out, const FixedFilters& f, int x0, int x1);

// n intermediate rows (n even) into one destination row, alpha 255.
VANTELO_AVX2_TARGET void columnFixedAvx2(const std::int16_t* const* rows, const std::int16_t* w, int n, int shift,
                                         int width, std::uint32_t* out);
#endif

// ---------------------------------------------------------------------------
// Float path (any picture): premultiplied colour and alpha in single precision.

// The float path's horizontal filter: every destination column's taps laid
// out with one trip count.
struct FloatFilters {
    PaddedLayout row;
    std::vector<float> rowWeights;  // dst width x row.taps
};

FloatFilters floatFilters(const AxisWeights& ax, int srcWidth);

// The rectangle r of the destination through the float filters, written into
// dst with r's corner at (dx + r.left, dy + r.top).
void floatRegion(const Bitmap& source, const AxisWeights& ay, const FloatFilters& f, const PixelRect& r, Bitmap& dst,
                 int dx, int dy);

Result<Bitmap> floatPath(const Bitmap& source, int width, int height, int kind);

}  // namespace vantelo::resample_internal
