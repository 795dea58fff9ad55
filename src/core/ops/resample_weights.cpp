// The resampler's weight tables along one axis.
#include "ops/resample_weights_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#include "ops/resample.h"

namespace vantelo::resample_weights {

// Works in two passes: the first finds each tap range and the largest one, which sets the stride,
// and the second fills in the weights, trims zero ends and normalises. The stride keeps the
// untrimmed size, so it can exceed maxCount.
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
        // Maps pixel centres, not edges: reducing 4 pixels to 2 puts the centres at 0.5 and 2.5,
        // midway between source pixels 0 and 1 and between 2 and 3.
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
        // Both loops stop while one tap is left, even if it is zero. Weights 0, 0.5, 0.5, 0 give
        // skip 1 and n 3, then two weights moved to the front, n 2 and lo one higher.
        while (skip < n - 1 && w[skip] == 0)
            ++skip;
        while (n - 1 > skip && w[n - 1] == 0)
            --n;
        if (skip > 0)
            std::memmove(w, w + skip, sizeof(double) * std::size_t(n - skip));
        n -= skip;
        lo += skip;
        // Clears what the move and the trimming left behind, since largestWeight scans the whole
        // table.
        std::fill(w + n, w + a.stride, 0.0);
        const double sum = std::accumulate(w, w + n, 0.0);
        if (sum > 1e-9) {
            // Makes up for taps cut off at the border: 0.2 and 0.6 become 0.25 and 0.75.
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

PaddedLayout paddedLayout(const AxisWeights& a, int srcSize, int multiple)
{
    PaddedLayout p;
    // Rounds up to the next multiple: a maxCount of 5 with multiple 2 gives 6 taps.
    p.taps = (a.maxCount + multiple - 1) / multiple * multiple;
    p.readWidth = std::max(srcSize, p.taps);
    const std::size_t n = a.first.size();
    p.start.resize(n);
    p.offset.resize(n);
    for (std::size_t d = 0; d < n; ++d) {
        int s = a.first[d];
        // Slides a window that would pass the right edge back inside, and offset takes up the
        // shift: with 10 source pixels and 4 taps, first 8 gives start 6 and offset 2. A source
        // shorter than taps starts at 0 and relies on the zero padding up to readWidth.
        if (s + p.taps > srcSize)
            s = std::max(0, srcSize - p.taps);
        p.start[d] = s;
        p.offset[d] = a.first[d] - s;
    }
    return p;
}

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
    // With 2 bits, weights 0.4, 0.35 and 0.25 scale to 1.6, 1.4 and 1, round down to 1 each and
    // leave one spare unit, which goes to the first for 2, 1, 1.
    std::int64_t spare = (std::int64_t(1) << bits) - sum;
    std::sort(rest.begin(), rest.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (int i = 0; spare > 0; i = (i + 1) % n, --spare)
        ++q[std::size_t(rest[std::size_t(i)].second)];
    // The sum can only be too large if the weights add up to more than 1; units are then taken
    // back starting from the smallest remainder.
    for (int i = n - 1; spare < 0; i = (i + n - 1) % n, ++spare)
        --q[std::size_t(rest[std::size_t(i)].second)];
    // Saturates instead of wrapping. The exact sum holds only while no weight is clamped, so bits
    // must leave room for the largest one.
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

// Negative weights lift this above 1, and it bounds how far a filter can magnify its input: -0.1,
// 1.2, -0.1 sum to 1 but give 1.4 here.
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

}  // namespace vantelo::resample_weights
