// The separable kernel resampler: the six kernels, their weight tables, the
// plain double-precision definition, and the fast paths every caller uses (a
// fixed-point path for opaque pictures, a float path for the others).
#include "ops/resample.h"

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

std::atomic<int> g_workResampler{kResampleLinear};

int knownKind(int kind) { return kind >= kResampleNone && kind <= kResampleSpline ? kind : kResampleNone; }

// ---------------------------------------------------------------------------
// Weight tables

// The taps of every destination pixel along one axis: destination d reads
// count[d] source pixels from first[d] with the weights at(d), which sum to 1.
struct AxisWeights {
    int stride = 0;     // room per destination pixel in weights
    int maxCount = 0;   // the largest count
    std::vector<int> first;
    std::vector<int> count;
    std::vector<double> weights;

    const double* at(int d) const { return weights.data() + std::size_t(d) * std::size_t(stride); }
};

// The whole source [0, srcSize) maps onto the whole destination [0, dstSize),
// pixel centres on pixel centres. On reduction the kernel is widened by the
// scale, so every source pixel counts; at the borders only the taps inside the
// picture count, renormalised.
AxisWeights axisWeights(int srcSize, int dstSize, int kind)
{
    const double scale = double(srcSize) / double(dstSize);
    const double widen = std::max(1.0, scale);
    const double support = resamplerSupport(kind) * widen;

    AxisWeights a;
    a.first.resize(std::size_t(dstSize));
    a.count.resize(std::size_t(dstSize));
    std::vector<double> centres(static_cast<std::size_t>(dstSize));
    for (int d = 0; d < dstSize; ++d) {
        centres[std::size_t(d)] = ((2.0 * d + 1) * srcSize) / (2.0 * dstSize) - 0.5;
        const double c = centres[std::size_t(d)];
        const int lo = int(std::max(0.0, std::floor(c - support)));
        const int hi = int(std::min(double(srcSize - 1), std::ceil(c + support)));
        a.first[std::size_t(d)] = lo;
        a.count[std::size_t(d)] = std::max(1, hi - lo + 1);
        a.stride = std::max(a.stride, a.count[std::size_t(d)]);
    }
    a.weights.assign(std::size_t(dstSize) * std::size_t(a.stride), 0.0);

    for (int d = 0; d < dstSize; ++d) {
        const double c = centres[std::size_t(d)];
        double* w = a.weights.data() + std::size_t(d) * std::size_t(a.stride);
        int lo = a.first[std::size_t(d)];
        int n = a.count[std::size_t(d)];
        for (int k = 0; k < n; ++k)
            w[k] = resamplerKernel(kind, (lo + k - c) / widen);
        // Leave out the zero taps at either end (the box and the kernels' edges).
        int skip = 0;
        while (skip < n - 1 && w[skip] == 0)
            ++skip;
        while (n - 1 > skip && w[n - 1] == 0)
            --n;
        if (skip > 0)
            std::memmove(w, w + skip, sizeof(double) * std::size_t(n - skip));
        n -= skip;
        lo += skip;
        std::fill(w + n, w + a.stride, 0.0);
        const double sum = std::accumulate(w, w + n, 0.0);
        if (sum > 1e-9) {
            for (int k = 0; k < n; ++k)
                w[k] /= sum;
        } else {
            // No usable weight (cannot happen with these kernels): the nearest pixel.
            std::fill(w, w + a.stride, 0.0);
            lo = std::clamp(int(std::floor(c + 0.5)), 0, srcSize - 1);
            n = 1;
            w[0] = 1;
        }
        a.first[std::size_t(d)] = lo;
        a.count[std::size_t(d)] = n;
        a.maxCount = std::max(a.maxCount, n);
    }
    return a;
}

// A row filter laid out for loops of a fixed trip count: destination x reads
// exactly `taps` source pixels from start[x] (never past readWidth pixels),
// its own weights sitting at offset[x] inside that window, zeros elsewhere.
struct PaddedLayout {
    int taps = 0;
    int readWidth = 0;  // source rows shorter than this are read from a zero-padded copy
    std::vector<int> start;
    std::vector<int> offset;
};

PaddedLayout paddedLayout(const AxisWeights& a, int srcSize, int multiple)
{
    PaddedLayout p;
    p.taps = (a.maxCount + multiple - 1) / multiple * multiple;
    p.readWidth = std::max(srcSize, p.taps);
    const std::size_t n = a.first.size();
    p.start.resize(n);
    p.offset.resize(n);
    for (std::size_t d = 0; d < n; ++d) {
        int s = a.first[d];
        if (s + p.taps > srcSize)
            s = std::max(0, srcSize - p.taps);
        p.start[d] = s;
        p.offset[d] = a.first[d] - s;
    }
    return p;
}

// Integer weights summing to exactly 2^bits: rounded down, then the spare
// units go to the largest remainders, so every weight is off by less than one.
void quantise(const double* w, int n, int bits, std::int16_t* out)
{
    const double unit = std::ldexp(1.0, bits);
    std::vector<std::int64_t> q(static_cast<std::size_t>(n));
    std::vector<std::pair<double, int>> rest(static_cast<std::size_t>(n));
    std::int64_t sum = 0;
    for (int k = 0; k < n; ++k) {
        const double v = w[k] * unit;
        q[std::size_t(k)] = std::int64_t(std::floor(v));
        rest[std::size_t(k)] = {v - double(q[std::size_t(k)]), k};
        sum += q[std::size_t(k)];
    }
    std::int64_t spare = (std::int64_t(1) << bits) - sum;
    std::sort(rest.begin(), rest.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (int i = 0; spare > 0; i = (i + 1) % n, --spare)
        ++q[std::size_t(rest[std::size_t(i)].second)];
    for (int i = n - 1; spare < 0; i = (i + n - 1) % n, ++spare)
        --q[std::size_t(rest[std::size_t(i)].second)];
    for (int k = 0; k < n; ++k)
        out[k] = std::int16_t(std::clamp<std::int64_t>(q[std::size_t(k)], INT16_MIN, INT16_MAX));
}

double largestWeight(const AxisWeights& a)
{
    double m = 0;
    for (double w : a.weights)
        m = std::max(m, std::fabs(w));
    return m;
}

double largestAbsoluteSum(const AxisWeights& a)
{
    double m = 0;
    for (std::size_t d = 0; d < a.first.size(); ++d) {
        double s = 0;
        for (int k = 0; k < a.count[d]; ++k)
            s += std::fabs(a.at(int(d))[k]);
        m = std::max(m, s);
    }
    return m;
}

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

// One source row through the horizontal filter: 4 channels per destination pixel.
void rowFixedPlain(const std::uint8_t* src, std::int16_t* out, const FixedFilters& f, int dstWidth)
{
    const int taps = f.row.taps, shift = f.rowShift;
    const std::int32_t round = 1 << (shift - 1);
    for (int x = 0; x < dstWidth; ++x) {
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
VANTELO_AVX2_TARGET void rowFixedAvx2(const std::uint8_t* src, std::int16_t* out, const FixedFilters& f, int dstWidth)
{
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                            8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i pairIndex = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i round = _mm_set1_epi32(1 << (f.rowShift - 1));
    const __m128i shift = _mm_cvtsi32_si128(f.rowShift);
    const int taps = f.row.taps;
    for (int x = 0; x < dstWidth; ++x) {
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

    bool avx2 = false;
#if defined(VANTELO_AVX2_CODE)
    avx2 = vectorCode && haveAvx2();
#endif
    (void)vectorCode;
    const std::size_t rowLength = std::size_t(width) * 4;
    RowRing<std::int16_t> ring(f.ringRows, rowLength);
    std::vector<std::uint32_t> padded(source.width() < f.row.readWidth ? std::size_t(f.row.readWidth) : 0, 0);
    std::vector<std::int32_t> sums(avx2 ? 0 : rowLength);
    std::vector<const std::int16_t*> rows(static_cast<std::size_t>(f.columnStride));

    const auto filterRow = [&](int r, std::int16_t* out) {
        const std::uint32_t* in = source.row(r);
        if (!rowOpaque(in, source.width()))
            return false;
        if (!padded.empty()) {
            std::copy_n(in, source.width(), padded.data());
            in = padded.data();
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(in);
#if defined(VANTELO_AVX2_CODE)
        if (avx2) {
            rowFixedAvx2(bytes, out, f, width);
            return true;
        }
#endif
        rowFixedPlain(bytes, out, f, width);
        return true;
    };

    for (int y = 0; y < height; ++y) {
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
#if defined(VANTELO_AVX2_CODE)
        if (avx2) {
            columnFixedAvx2(rows.data(), w, n, f.columnShift, width, dst.row(y));
            continue;
        }
#endif
        columnFixedPlain(rows.data(), w, n, f.columnShift, width, sums.data(), dst.row(y));
    }
    result = std::move(dst);
    return FastOutcome::Done;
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

Result<Bitmap> floatPath(const Bitmap& source, int width, int height, int kind)
{
    const AxisWeights ax = axisWeights(source.width(), width, kind);
    const AxisWeights ay = axisWeights(source.height(), height, kind);
    const PaddedLayout layout = paddedLayout(ax, source.width(), 1);
    std::vector<float> rowWeights(std::size_t(width) * std::size_t(layout.taps), 0.0f);
    for (int d = 0; d < width; ++d)
        for (int k = 0; k < ax.count[std::size_t(d)]; ++k)
            rowWeights[std::size_t(d) * std::size_t(layout.taps) + std::size_t(layout.offset[std::size_t(d)] + k)] =
                float(ax.at(d)[k]);

    auto made = Bitmap::create(width, height);
    if (!made)
        return made.error();
    Bitmap dst = withFlagsOf(made.take(), source);
    const std::uint32_t fill = transparentFill(source);
    const std::size_t rowLength = std::size_t(width) * 4;
    RowRing<float> ring(ay.maxCount, rowLength);
    std::vector<float> premultiplied(std::size_t(layout.readWidth) * 4, 0.0f);
    std::vector<float> sums(rowLength);
    std::vector<float> columnWeights(static_cast<std::size_t>(ay.maxCount));
    std::vector<const float*> rows(static_cast<std::size_t>(ay.maxCount));

    const auto filterRow = [&](int r, float* out) {
        premultiplyRow(source.row(r), source.width(), premultiplied.data());
        rowFloat(premultiplied.data(), out, layout.start.data(), rowWeights.data(), layout.taps, width);
        return true;
    };
    for (int y = 0; y < height; ++y) {
        const int first = ay.first[std::size_t(y)], n = ay.count[std::size_t(y)];
        (void)ring.fill(first, n, filterRow);
        for (int k = 0; k < n; ++k) {
            rows[std::size_t(k)] = ring.slot(first + k);
            columnWeights[std::size_t(k)] = float(ay.at(y)[k]);
        }
        columnFloat(rows.data(), columnWeights.data(), n, rowLength, sums.data());
        finishRowFloat(sums.data(), width, fill, dst.row(y));
    }
    return dst;
}

Error outOfMemory() { return Error{"not enough memory to resample the picture"}; }

}  // namespace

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

PictureSize fitWithinSize(int width, int height, int boxWidth, int boxHeight)
{
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};
    const std::int64_t w = width, h = height, bw = boxWidth, bh = boxHeight;
    const std::int64_t ratio = h * 100 / w, boxRatio = bh * 100 / bw;
    PictureSize size{boxWidth, boxHeight};
    if (ratio < boxRatio)
        size.height = int(bw * h / w);
    else if (ratio > boxRatio)
        size.width = int(bh * w / h);
    // A very thin picture keeps a side of one pixel rather than none.
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

bool FitWithin(Bitmap& bitmap, int boxWidth, int boxHeight)
{
    const PictureSize size = fitWithinSize(bitmap.width(), bitmap.height(), boxWidth, boxHeight);
    if (size.width <= 0 || bitmap.empty())
        return false;
    auto fitted = ResampleTo(bitmap, size.width, size.height);
    if (!fitted)
        return false;
    bitmap = fitted.take();
    return true;
}

}  // namespace vantelo
