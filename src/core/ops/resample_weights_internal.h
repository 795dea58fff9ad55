// The resampler's weight tables: which source pixels each destination pixel
// reads along one axis, and with what weights; shared by the resampler's paths.
#pragma once

#include <cstdint>
#include <vector>

namespace vantelo::resample_weights {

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
AxisWeights axisWeights(int srcSize, int dstSize, int kind);

// A row filter laid out for loops of a fixed trip count: destination x reads
// exactly `taps` source pixels from start[x] (never past readWidth pixels),
// its own weights sitting at offset[x] inside that window, zeros elsewhere.
struct PaddedLayout {
    int taps = 0;
    int readWidth = 0;  // source rows shorter than this are read from a zero-padded copy
    std::vector<int> start;
    std::vector<int> offset;
};

PaddedLayout paddedLayout(const AxisWeights& a, int srcSize, int multiple);

// Integer weights summing to exactly 2^bits: rounded down, then the spare
// units go to the largest remainders, so every weight is off by less than one.
void quantise(const double* w, int n, int bits, std::int16_t* out);

double largestWeight(const AxisWeights& a);
double largestAbsoluteSum(const AxisWeights& a);

}  // namespace vantelo::resample_weights
