// The resampler's fixed-point path for opaque pictures: int16 weights, a
// 16-bit intermediate and 32-bit sums, with plain loops here and the AVX2
// loops in resample_avx2.cpp picked at run time.
#include "ops/resample_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace vantelo::resample_internal {

using namespace resample_weights;

namespace {

// ANDs all pixels together, so a single alpha below 255 clears a bit of the top byte that no later
// pixel can set again.
bool rowOpaque(const std::uint32_t* row, int width)
{
    std::uint32_t all = 0xFFFFFFFFu;
    for (int x = 0; x < width; ++x)
        all &= row[x];
    return (all >> 24) == 0xFF;
}

// The most fraction bits (up to 22) with which the weights fit int16 and the
// sums fit int32 given inputs up to inputMax in magnitude; 0 when none fits.
int fractionBits(const AxisWeights& a, double inputMax, int extraShift)
{
    const double largest = largestWeight(a), absoluteSum = largestAbsoluteSum(a);
    // Tries the finest scale first, so the first fit is the most precise. A largest weight of 0.25
    // makes 32768 at 17 bits, over the limit, and so gets 16 bits at most.
    for (int bits = 22; bits >= 8; --bits) {
        const double unit = std::ldexp(1.0, bits);
        // The limit is one below the int16 maximum because rounding may still move a weight by up
        // to a unit.
        if (largest * unit > 32766)
            continue;
        // Rounding moves each weight by less than one unit.
        const double worst = inputMax * (absoluteSum * unit + a.maxCount) + std::ldexp(1.0, bits + extraShift);
        // worst also counts the rounding half added before the shift; extraShift tells how far
        // that half lies from the weights' own scale in each pass.
        if (worst < 2147483647.0)
            return bits;
    }
    // 0 can't be mistaken for a real answer, since the loop stops at 8; fixedFilters turns it into
    // a refusal.
    return 0;
}

}  // namespace

// Turns both axes' weights into int16 and proves that no opaque picture can overflow the 32-bit
// sums or the 16-bit intermediate. The filter loops rely on this and do not check again. On false
// f may be partly filled and must not be used.
bool fixedFilters(const AxisWeights& ax, const AxisWeights& ay, int srcWidth, FixedFilters& f)
{
    // Horizontal: bytes in, value x 2^kFraction out, within int16.
    const int bitsX = fractionBits(ax, 255, -1 - kFraction);
    if (bitsX == 0)
        return false;
    f.row = paddedLayout(ax, srcWidth, 4);
    // Shifting by less than the weights' own scale leaves kFraction fraction bits in the
    // intermediate, which the vertical shift removes later.
    f.rowShift = bitsX - kFraction;
    const std::size_t dstWidth = ax.first.size();
    f.rowWeights.assign(dstWidth * std::size_t(f.row.taps), 0);
    std::int64_t interMax = 0;
    for (std::size_t d = 0; d < dstWidth; ++d) {
        // offset places the real weights inside the padded group; the slots around them keep the 0
        // from assign and add nothing to a sum.
        std::int16_t* w = f.rowWeights.data() + d * std::size_t(f.row.taps) + f.row.offset[d];
        quantise(ax.at(int(d)), ax.count[d], bitsX, w);
        // The extreme sums come from 255 under every weight of one sign and 0 under the others.
        // Weights adding up to +1.2 and -0.2 can reach 306 and -51, so the intermediate must hold
        // more than a byte's range.
        std::int64_t pos = 0, neg = 0;
        for (int k = 0; k < ax.count[d]; ++k)
            (w[k] > 0 ? pos : neg) += w[k];
        const std::int64_t round = std::int64_t(1) << (f.rowShift - 1);
        const std::int64_t hi = 255 * pos + round, lo = 255 * neg + round;
        // fractionBits only estimated from the real weights; this tests the integers that will be
        // used.
        if (hi > INT32_MAX || lo < INT32_MIN)
            return false;
        interMax = std::max({interMax, hi >> f.rowShift, -(lo >> f.rowShift)});
    }
    // rowFixedPlain narrows by a plain cast and the AVX2 loop saturates; the two agree only while
    // nothing passes int16.
    if (interMax > INT16_MAX)
        return false;

    // Vertical: intermediate in, bytes out.
    const int bitsY = fractionBits(ay, double(interMax), kFraction - 1);
    if (bitsY == 0)
        return false;
    // Takes off both the vertical weights' scale and the fraction bits kept by the horizontal
    // pass, which gives whole byte values.
    f.columnShift = bitsY + kFraction;
    // Rounded up to even for the pairwise multiply-add: 5 rows get 6 weight slots, the last one
    // left at 0.
    f.columnStride = (ay.maxCount + 1) / 2 * 2;
    const std::size_t dstHeight = ay.first.size();
    f.columnFirst = ay.first;
    f.columnCount.resize(dstHeight);
    f.columnWeights.assign(dstHeight * std::size_t(f.columnStride), 0);
    for (std::size_t d = 0; d < dstHeight; ++d) {
        std::int16_t* w = f.columnWeights.data() + d * std::size_t(f.columnStride);
        quantise(ay.at(int(d)), ay.count[d], bitsY, w);
        std::int64_t absSum = 0;
        for (int k = 0; k < ay.count[d]; ++k)
            absSum += std::abs(int(w[k]));
        // Using absolute weights bounds every partial sum too, so the order in which rows are
        // added does not matter.
        if (interMax * absSum + (std::int64_t(1) << (f.columnShift - 1)) > INT32_MAX)
            return false;
        f.columnCount[d] = ay.count[d];
    }
    // The most source rows a single destination row needs at once.
    f.ringRows = ay.maxCount;
    return true;
}

namespace {

// One source row through the horizontal filter for destination columns
// x0..x1-1: 4 channels per destination pixel, out[0] for column x0.
void rowFixedPlain(const std::uint8_t* src, std::int16_t* out, const FixedFilters& f, int x0, int x1)
{
    const int taps = f.row.taps, shift = f.rowShift;
    const std::int32_t round = 1 << (shift - 1);
    out -= 4 * std::ptrdiff_t(x0);
    for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p = src + std::size_t(f.row.start[std::size_t(x)]) * 4;
        const std::int16_t* w = f.rowWeights.data() + std::size_t(x) * std::size_t(taps);
        // Starting at half of the divisor makes the later right shift round to nearest instead of
        // down.
        std::int32_t s0 = round, s1 = round, s2 = round, s3 = round;
        for (int k = 0; k < taps; ++k) {
            s0 += w[k] * p[4 * k];
            s1 += w[k] * p[4 * k + 1];
            s2 += w[k] * p[4 * k + 2];
            s3 += w[k] * p[4 * k + 3];
        }
        // The value may be negative or above 255 here and is kept so: clamping has to wait until
        // the vertical weights have been applied.
        out[4 * x] = std::int16_t(s0 >> shift);
        out[4 * x + 1] = std::int16_t(s1 >> shift);
        out[4 * x + 2] = std::int16_t(s2 >> shift);
        out[4 * x + 3] = std::int16_t(s3 >> shift);
    }
}

// n intermediate rows (n even) into one destination row, alpha 255.
void columnFixedPlain(const std::int16_t* const* rows, const std::int16_t* w, int n, int shift, int width,
                      std::int32_t* sums, std::uint32_t* out)
{
    const std::size_t length = std::size_t(width) * 4;
    // sums is the caller's scratch of width x 4 entries. Whole rows are added one after another,
    // so it must start from the rounding half for each destination row.
    std::fill(sums, sums + length, std::int32_t(1) << (shift - 1));
    for (int k = 0; k < n; ++k) {
        const std::int16_t* r = rows[k];
        const std::int32_t wk = w[k];
        for (std::size_t i = 0; i < length; ++i)
            sums[i] += wk * r[i];
    }
    for (int x = 0; x < width; ++x) {
        // Negative lobes can carry a sum below 0 or above 255, so the clamp comes after the shift.
        // The alpha sum goes unused, since the output is always opaque.
        const auto channel = [&](int c) { return std::uint32_t(std::clamp(sums[4 * x + c] >> shift, 0, 255)); };
        out[x] = argb(255, channel(2), channel(1), channel(0));
    }
}

}  // namespace

// For each destination row of r, the source rows it needs go through the horizontal filter into
// the ring and are then combined vertically. Destination pixel (x, y) is written at (dx + x, dy +
// y) of dst. On NotApplicable the rows already written stay in dst, and result holds the error.
FastOutcome fixedRegion(const Bitmap& source, const FixedFilters& f, const PixelRect& r, Bitmap& dst, int dx, int dy,
                        bool vectorCode, Result<Bitmap>& result)
{
    bool avx2 = false;
#if defined(VANTELO_AVX2_CODE)
    avx2 = vectorCode && haveAvx2();
#endif
    (void)vectorCode;
    const int x0 = r.left, x1 = r.right, width = r.width();
    const std::size_t rowLength = std::size_t(width) * 4;
    RowRing<std::int16_t> ring(f.ringRows, rowLength);
    // A source narrower than the filter reads is copied into a longer zeroed row, so loading a
    // full group of taps stays inside memory. Otherwise this is empty and the rows are read in
    // place.
    std::vector<std::uint32_t> padded(source.width() < f.row.readWidth ? std::size_t(f.row.readWidth) : 0, 0);
    std::vector<std::int32_t> sums(avx2 ? 0 : rowLength);
    std::vector<const std::int16_t*> rows(static_cast<std::size_t>(f.columnStride));

    const auto filterRow = [&](int row, std::int16_t* out) {
        const std::uint32_t* in = source.row(row);
        // Opacity is tested row by row as rows are needed, over the full source width even when r
        // reads only part of it. A false here ends the fill and with it the whole region.
        if (!rowOpaque(in, source.width()))
            return false;
        if (!padded.empty()) {
            std::copy_n(in, source.width(), padded.data());
            in = padded.data();
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(in);
#if defined(VANTELO_AVX2_CODE)
        if (avx2) {
            rowFixedAvx2(bytes, out, f, x0, x1);
            return true;
        }
#endif
        rowFixedPlain(bytes, out, f, x0, x1);
        return true;
    };

    for (int y = r.top; y < r.bottom; ++y) {
        const int first = f.columnFirst[std::size_t(y)];
        const int count = f.columnCount[std::size_t(y)];
        const int n = (count + 1) / 2 * 2;  // pairs of rows: an odd count repeats its last row with weight 0
        if (!ring.fill(first, count, filterRow)) {
            result = Error::unsupported("the picture is not opaque");
            return FastOutcome::NotApplicable;
        }
        // With count 5, n is 6 and rows[5] points at the fifth row again; its weight is 0, so it
        // only gives the pairwise loop something valid to read.
        for (int k = 0; k < n; ++k)
            rows[std::size_t(k)] = ring.slot(first + std::min(k, count - 1));
        const std::int16_t* w = f.columnWeights.data() + std::size_t(y) * std::size_t(f.columnStride);
        std::uint32_t* out = dst.row(dy + y) + dx + x0;
#if defined(VANTELO_AVX2_CODE)
        if (avx2) {
            columnFixedAvx2(rows.data(), w, n, f.columnShift, width, out);
            continue;
        }
#endif
        columnFixedPlain(rows.data(), w, n, f.columnShift, width, sums.data(), out);
    }
    return FastOutcome::Done;
}

// Whatever the outcome, result is set: the picture on Done, an error otherwise. The outcome tells
// ResampleTo whether the float path is worth trying.
FastOutcome fixedPath(const Bitmap& source, int width, int height, int kind, bool vectorCode, Result<Bitmap>& result)
{
    const AxisWeights ax = axisWeights(source.width(), width, kind);
    const AxisWeights ay = axisWeights(source.height(), height, kind);
    FixedFilters f;
    // Checked before the destination bitmap is made, so weights that do not fit cost no picture
    // memory.
    if (!fixedFilters(ax, ay, source.width(), f)) {
        result = Error::unsupported("the weights do not fit the fixed-point path");
        return FastOutcome::NotApplicable;
    }
    auto made = Bitmap::create(width, height);
    if (!made) {
        result = made.error();
        return FastOutcome::Failed;
    }
    Bitmap dst = withFlagsOf(made.take(), source);
    const FastOutcome outcome = fixedRegion(source, f, {0, 0, width, height}, dst, 0, 0, vectorCode, result);
    // Only a finished picture is handed over; one abandoned halfway at a row that is not opaque is
    // dropped with dst.
    if (outcome == FastOutcome::Done)
        result = std::move(dst);
    return outcome;
}

}  // namespace vantelo::resample_internal
