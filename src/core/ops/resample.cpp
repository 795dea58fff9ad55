// The separable kernel resampler: the six kernels, their weight tables, the
// plain double-precision definition, and the fast paths every caller uses (a
// fixed-point path for opaque pictures, a float path for the others).
#include "ops/resample.h"
#include "ops/resample_weights_internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VANTELO_AVX2_CODE 1
#define VANTELO_AVX2_TARGET __attribute__((target("avx2")))
#endif

namespace vantelo {
namespace {

using namespace resample_weights;

std::atomic<int> g_workResampler{kResampleLinear};

int knownKind(int kind) { return kind >= kResampleNone && kind <= kResampleSpline ? kind : kResampleNone; }

// ---------------------------------------------------------------------------
// Shared rules

std::uint32_t transparentFill(const Bitmap& source)
{
    return source.transparent ? (source.transparentColour & 0xFFFFFFu) : 0u;
}

Error sizeError(const Bitmap& source, int width, int height)
{
    if (source.empty())
        return Error{"no picture to resample"};
    return Error{"cannot resample to " + std::to_string(width) + "x" + std::to_string(height)};
}

bool sizesValid(const Bitmap& source, int width, int height)
{
    return !source.empty() && Bitmap::sizeAllowed(width, height);
}

// Interpolating kernels at the source's own size give back every pixel.
bool keepsPicture(const Bitmap& source, int width, int height, int kind)
{
    return width == source.width() && height == source.height() && knownKind(kind) != kResampleSpline;
}

Bitmap withFlagsOf(Bitmap b, const Bitmap& source)
{
    b.transparent = source.transparent;
    b.transparentColour = source.transparentColour;
    return b;
}

bool rowOpaque(const std::uint32_t* row, int width)
{
    std::uint32_t all = 0xFFFFFFFFu;
    for (int x = 0; x < width; ++x)
        all &= row[x];
    return (all >> 24) == 0xFF;
}

#if defined(VANTELO_AVX2_CODE)
bool haveAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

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

// ---------------------------------------------------------------------------
// Fixed-point path (opaque pictures): int16 weights, a 16-bit intermediate with
// kFraction extra bits, 32-bit sums.

constexpr int kFraction = 6;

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

// The most fraction bits (up to 22) with which the weights fit int16 and the
// sums fit int32 given inputs up to inputMax in magnitude; 0 when none fits.
int fractionBits(const AxisWeights& a, double inputMax, int extraShift)
{
    const double largest = largestWeight(a), absoluteSum = largestAbsoluteSum(a);
    for (int bits = 22; bits >= 8; --bits) {
        const double unit = std::ldexp(1.0, bits);
        if (largest * unit > 32766)
            continue;
        // Rounding moves each weight by less than one unit.
        const double worst = inputMax * (absoluteSum * unit + a.maxCount) + std::ldexp(1.0, bits + extraShift);
        if (worst < 2147483647.0)
            return bits;
    }
    return 0;
}

bool fixedFilters(const AxisWeights& ax, const AxisWeights& ay, int srcWidth, FixedFilters& f)
{
    // Horizontal: bytes in, value x 2^kFraction out, within int16.
    const int bitsX = fractionBits(ax, 255, -1 - kFraction);
    if (bitsX == 0)
        return false;
    f.row = paddedLayout(ax, srcWidth, 4);
    f.rowShift = bitsX - kFraction;
    const std::size_t dstWidth = ax.first.size();
    f.rowWeights.assign(dstWidth * std::size_t(f.row.taps), 0);
    std::int64_t interMax = 0;
    for (std::size_t d = 0; d < dstWidth; ++d) {
        std::int16_t* w = f.rowWeights.data() + d * std::size_t(f.row.taps) + f.row.offset[d];
        quantise(ax.at(int(d)), ax.count[d], bitsX, w);
        std::int64_t pos = 0, neg = 0;
        for (int k = 0; k < ax.count[d]; ++k)
            (w[k] > 0 ? pos : neg) += w[k];
        const std::int64_t round = std::int64_t(1) << (f.rowShift - 1);
        const std::int64_t hi = 255 * pos + round, lo = 255 * neg + round;
        if (hi > INT32_MAX || lo < INT32_MIN)
            return false;
        interMax = std::max({interMax, hi >> f.rowShift, -(lo >> f.rowShift)});
    }
    if (interMax > INT16_MAX)
        return false;

    // Vertical: intermediate in, bytes out.
    const int bitsY = fractionBits(ay, double(interMax), kFraction - 1);
    if (bitsY == 0)
        return false;
    f.columnShift = bitsY + kFraction;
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
        if (interMax * absSum + (std::int64_t(1) << (f.columnShift - 1)) > INT32_MAX)
            return false;
        f.columnCount[d] = ay.count[d];
    }
    f.ringRows = ay.maxCount;
    return true;
}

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
        std::int32_t s0 = round, s1 = round, s2 = round, s3 = round;
        for (int k = 0; k < taps; ++k) {
            s0 += w[k] * p[4 * k];
            s1 += w[k] * p[4 * k + 1];
            s2 += w[k] * p[4 * k + 2];
            s3 += w[k] * p[4 * k + 3];
        }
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
    std::fill(sums, sums + length, std::int32_t(1) << (shift - 1));
    for (int k = 0; k < n; ++k) {
        const std::int16_t* r = rows[k];
        const std::int32_t wk = w[k];
        for (std::size_t i = 0; i < length; ++i)
            sums[i] += wk * r[i];
    }
    for (int x = 0; x < width; ++x) {
        const auto channel = [&](int c) { return std::uint32_t(std::clamp(sums[4 * x + c] >> shift, 0, 255)); };
        out[x] = argb(255, channel(2), channel(1), channel(0));
    }
}

#if defined(VANTELO_AVX2_CODE)
// The horizontal filter four taps at a time: two pixels per 128-bit lane with
// their channels interleaved, so one multiply-add applies two weights.
VANTELO_AVX2_TARGET void rowFixedAvx2(const std::uint8_t* src, std::int16_t* out, const FixedFilters& f, int x0, int x1)
{
    out -= 4 * std::ptrdiff_t(x0);
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                            8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i pairIndex = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i round = _mm_set1_epi32(1 << (f.rowShift - 1));
    const __m128i shift = _mm_cvtsi32_si128(f.rowShift);
    const int taps = f.row.taps;
    for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p = src + std::size_t(f.row.start[std::size_t(x)]) * 4;
        const std::int16_t* w = f.rowWeights.data() + std::size_t(x) * std::size_t(taps);
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < taps; k += 4) {
            const __m256i px = _mm256_shuffle_epi8(
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k))), spread);
            const __m256i wk = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k))), pairIndex);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(px, wk));
        }
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_sra_epi32(_mm_add_epi32(s, round), shift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * std::size_t(x)), _mm_packs_epi32(s, s));
    }
}

// The vertical filter sixteen values at a time, two rows per multiply-add.
VANTELO_AVX2_TARGET void columnFixedAvx2(const std::int16_t* const* rows, const std::int16_t* w, int n, int shift,
                                         int width, std::uint32_t* out)
{
    const std::size_t length = std::size_t(width) * 4;
    const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        __m256i lo = round, hi = round;
        for (int k = 0; k < n; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i));
            std::int32_t pair;  // w[k] in the low half, w[k + 1] in the high half
            std::memcpy(&pair, w + k, sizeof pair);
            const __m256i wk = _mm256_set1_epi32(pair);
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wk));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wk));
        }
        const __m256i words = _mm256_packs_epi32(_mm256_sra_epi32(lo, count), _mm256_sra_epi32(hi, count));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 4),
                         _mm256_castsi256_si128(_mm256_or_si256(bytes, opaque)));
    }
    for (; i < length; i += 4) {
        std::int32_t s[4];
        for (int c = 0; c < 4; ++c) {
            s[c] = 1 << (shift - 1);
            for (int k = 0; k < n; ++k)
                s[c] += w[k] * rows[k][i + std::size_t(c)];
            s[c] = std::clamp(s[c] >> shift, 0, 255);
        }
        out[i / 4] = argb(255, std::uint32_t(s[2]), std::uint32_t(s[1]), std::uint32_t(s[0]));
    }
}
#endif

enum class FastOutcome { Done, NotApplicable, Failed };

// The rectangle r of the destination through the fixed-point filters, written
// into dst with r's corner at (dx + r.left, dy + r.top). NotApplicable when a
// source row it reads is not opaque (dst may then be partly written).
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
    std::vector<std::uint32_t> padded(source.width() < f.row.readWidth ? std::size_t(f.row.readWidth) : 0, 0);
    std::vector<std::int32_t> sums(avx2 ? 0 : rowLength);
    std::vector<const std::int16_t*> rows(static_cast<std::size_t>(f.columnStride));

    const auto filterRow = [&](int row, std::int16_t* out) {
        const std::uint32_t* in = source.row(row);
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
            result = Error{"the picture is not opaque"};
            return FastOutcome::NotApplicable;
        }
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

FastOutcome fixedPath(const Bitmap& source, int width, int height, int kind, bool vectorCode, Result<Bitmap>& result)
{
    const AxisWeights ax = axisWeights(source.width(), width, kind);
    const AxisWeights ay = axisWeights(source.height(), height, kind);
    FixedFilters f;
    if (!fixedFilters(ax, ay, source.width(), f)) {
        result = Error{"the weights do not fit the fixed-point path"};
        return FastOutcome::NotApplicable;
    }
    auto made = Bitmap::create(width, height);
    if (!made) {
        result = made.error();
        return FastOutcome::Failed;
    }
    Bitmap dst = withFlagsOf(made.take(), source);
    const FastOutcome outcome = fixedRegion(source, f, {0, 0, width, height}, dst, 0, 0, vectorCode, result);
    if (outcome == FastOutcome::Done)
        result = std::move(dst);
    return outcome;
}

// ---------------------------------------------------------------------------
// Float path (any picture): premultiplied colour and alpha in single precision.

// A source row premultiplied (colour x alpha, then alpha), zero-padded to the
// layout's read width.
void premultiplyRow(const std::uint32_t* in, int width, float* out)
{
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

VANTELO_MULTIVERSION
void rowFloat(const float* src, float* out, const int* start, const float* weights, int taps, int dstWidth)
{
    for (int x = 0; x < dstWidth; ++x) {
        const float* p = src + std::size_t(start[x]) * 4;
        const float* w = weights + std::size_t(x) * std::size_t(taps);
        Float4 sum = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k) {
            Float4 pixel;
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
        if (!(alpha >= 1.0f)) {
            out[x] = fill;
            continue;
        }
        s *= 1.0f / a;
        s[3] = alpha - 0.5f;
        s = s < zero ? zero : s;
        s = s > top ? top : s;
        const Byte4 bytes = __builtin_convertvector(__builtin_convertvector(s + 0.5f, Int4), Byte4);
        std::memcpy(out + x, &bytes, sizeof bytes);
    }
}

// The float path's horizontal filter: every destination column's taps laid
// out with one trip count.
struct FloatFilters {
    PaddedLayout row;
    std::vector<float> rowWeights;  // dst width x row.taps
};

FloatFilters floatFilters(const AxisWeights& ax, int srcWidth)
{
    FloatFilters f;
    f.row = paddedLayout(ax, srcWidth, 1);
    const std::size_t width = ax.first.size(), taps = std::size_t(f.row.taps);
    f.rowWeights.assign(width * taps, 0.0f);
    for (std::size_t d = 0; d < width; ++d)
        for (int k = 0; k < ax.count[d]; ++k)
            f.rowWeights[d * taps + std::size_t(f.row.offset[d] + k)] = float(ax.at(int(d))[k]);
    return f;
}

// The rectangle r of the destination through the float filters, written into
// dst with r's corner at (dx + r.left, dy + r.top).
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
            rows[std::size_t(k)] = ring.slot(first + k);
            columnWeights[std::size_t(k)] = float(ay.at(y)[k]);
        }
        columnFloat(rows.data(), columnWeights.data(), n, rowLength, sums.data());
        finishRowFloat(sums.data(), r.width(), fill, dst.row(dy + y) + dx + r.left);
    }
}

Result<Bitmap> floatPath(const Bitmap& source, int width, int height, int kind)
{
    const AxisWeights ax = axisWeights(source.width(), width, kind);
    const AxisWeights ay = axisWeights(source.height(), height, kind);
    auto made = Bitmap::create(width, height);
    if (!made)
        return made.error();
    Bitmap dst = withFlagsOf(made.take(), source);
    floatRegion(source, ay, floatFilters(ax, source.width()), {0, 0, width, height}, dst, 0, 0);
    return dst;
}

Error outOfMemory() { return Error{"not enough memory to resample the picture"}; }

}  // namespace

// ---------------------------------------------------------------------------
// Region resampler

struct RegionResampler::State {
    int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    bool keeps = false;  // the source's own size with an interpolating kernel: a copy
    AxisWeights ax, ay;
    bool fixed = false;
    FixedFilters fixedFilters;
    FloatFilters floatFilters;
};

RegionResampler::RegionResampler(std::unique_ptr<State> state) : m_state(std::move(state)) {}
RegionResampler::RegionResampler(RegionResampler&&) noexcept = default;
RegionResampler& RegionResampler::operator=(RegionResampler&&) noexcept = default;
RegionResampler::~RegionResampler() = default;

Result<RegionResampler> RegionResampler::create(int sourceWidth, int sourceHeight, int width, int height, int kind)
{
    if (!Bitmap::sizeAllowed(sourceWidth, sourceHeight) || !Bitmap::sizeAllowed(width, height))
        return Error{"cannot resample " + std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) + " to " +
                     std::to_string(width) + "x" + std::to_string(height)};
    try {
        auto state = std::make_unique<State>();
        state->sourceWidth = sourceWidth;
        state->sourceHeight = sourceHeight;
        state->width = width;
        state->height = height;
        state->keeps = width == sourceWidth && height == sourceHeight && knownKind(kind) != kResampleSpline;
        if (!state->keeps) {
            state->ax = axisWeights(sourceWidth, width, kind);
            state->ay = axisWeights(sourceHeight, height, kind);
            state->fixed = ::vantelo::fixedFilters(state->ax, state->ay, sourceWidth, state->fixedFilters);
            state->floatFilters = ::vantelo::floatFilters(state->ax, sourceWidth);
        }
        return RegionResampler(std::move(state));
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

int RegionResampler::width() const { return m_state->width; }
int RegionResampler::height() const { return m_state->height; }

namespace {

// The destination pixels along one axis whose taps meet source [lo, hi).
std::pair<int, int> axisReach(const AxisWeights& a, int lo, int hi)
{
    int first = -1, last = -1;
    for (int d = 0; d < int(a.first.size()); ++d) {
        const int from = a.first[std::size_t(d)], to = from + a.count[std::size_t(d)];
        if (from < hi && to > lo) {
            if (first < 0)
                first = d;
            last = d;
        }
    }
    return first < 0 ? std::pair{0, 0} : std::pair{first, last + 1};
}

// The source pixels along one axis that destination [lo, hi) reads.
std::pair<int, int> axisSource(const AxisWeights& a, int lo, int hi)
{
    int from = INT_MAX, to = INT_MIN;
    for (int d = lo; d < hi; ++d) {
        from = std::min(from, a.first[std::size_t(d)]);
        to = std::max(to, a.first[std::size_t(d)] + a.count[std::size_t(d)]);
    }
    return lo < hi ? std::pair{from, to} : std::pair{0, 0};
}

PixelRect clipped(const PixelRect& r, int width, int height)
{
    return {std::clamp(r.left, 0, width), std::clamp(r.top, 0, height), std::clamp(r.right, 0, width),
            std::clamp(r.bottom, 0, height)};
}

}  // namespace

PixelRect RegionResampler::reach(const PixelRect& sourceRect) const
{
    const State& s = *m_state;
    const PixelRect r = clipped(sourceRect, s.sourceWidth, s.sourceHeight);
    if (r.empty())
        return {};
    if (s.keeps)
        return r;
    const auto [x0, x1] = axisReach(s.ax, r.left, r.right);
    const auto [y0, y1] = axisReach(s.ay, r.top, r.bottom);
    return {x0, y0, x1, y1};
}

PixelRect RegionResampler::sourceOf(const PixelRect& rect) const
{
    const State& s = *m_state;
    const PixelRect r = clipped(rect, s.width, s.height);
    if (r.empty())
        return {};
    if (s.keeps)
        return r;
    const auto [x0, x1] = axisSource(s.ax, r.left, r.right);
    const auto [y0, y1] = axisSource(s.ay, r.top, r.bottom);
    return {x0, y0, x1, y1};
}

Status RegionResampler::resample(const Bitmap& source, const PixelRect& rect, Bitmap& target, int left, int top) const
{
    const State& s = *m_state;
    if (source.width() != s.sourceWidth || source.height() != s.sourceHeight)
        return Error::invalidArgument("the source is not the size the resampler was made for");
    if (rect.empty())
        return Status::success();
    const std::int64_t right = std::int64_t(left) + rect.right, bottom = std::int64_t(top) + rect.bottom;
    if (rect != clipped(rect, s.width, s.height) || std::int64_t(left) + rect.left < 0 ||
        std::int64_t(top) + rect.top < 0 || right > target.width() || bottom > target.height())
        return Error::invalidArgument("the rectangle lies outside the picture");
    try {
        if (s.keeps) {
            for (int y = rect.top; y < rect.bottom; ++y)
                std::copy_n(source.row(y) + rect.left, rect.width(), target.row(top + y) + left + rect.left);
            return Status::success();
        }
        if (s.fixed) {
            Result<Bitmap> unused = Error{};
            if (fixedRegion(source, s.fixedFilters, rect, target, left, top, true, unused) == FastOutcome::Done)
                return Status::success();
        }
        floatRegion(source, s.ay, s.floatFilters, rect, target, left, top);
        return Status::success();
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

// A pixel whose alpha rounds to 0 takes the fill (the source's transparent
// colour, else black), so nothing shows through from the transparent pixels
// around it.
std::uint32_t pixelFromPremultiplied(double blue, double green, double red, double alpha, std::uint32_t fill)
{
    const double a = std::clamp(std::nearbyint(alpha), 0.0, 255.0);
    if (!(a > 0))
        return fill;
    const auto channel = [alpha](double c) { return std::uint32_t(std::clamp(std::nearbyint(c / alpha), 0.0, 255.0)); };
    return argb(std::uint32_t(a), channel(red), channel(green), channel(blue));
}

double resamplerSupport(int kind)
{
    constexpr double kSupport[6] = {0.5, 1, 3, 1, 2, 2};
    return kSupport[knownKind(kind)];
}

int workResampler() { return g_workResampler.load(std::memory_order_relaxed); }

void setWorkResampler(int kind) { g_workResampler.store(kind, std::memory_order_relaxed); }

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

Result<Bitmap> resampleFixedPoint(const Bitmap& source, int width, int height, int kind, bool vectorCode)
{
    if (!sizesValid(source, width, height))
        return sizeError(source, width, height);
    try {
        Result<Bitmap> result = Error{};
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
        Result<Bitmap> result = Error{};
        if (fixedPath(source, width, height, kind, true, result) != FastOutcome::NotApplicable)
            return result;
        return floatPath(source, width, height, kind);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Result<Bitmap> ResampleTo(const Bitmap& source, int width, int height)
{
    return ResampleTo(source, width, height, workResampler());
}

}  // namespace vantelo
