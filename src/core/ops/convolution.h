// The 3 x 3 matrix filter and its presets.
#pragma once

#include <array>
#include <cstdint>

#include "ops/bitmapfunc.h"

namespace vantelo {

/// Kernel rows upper, middle, lower, each left to right; applied as written.
using FilterKernel = std::array<std::int32_t, 9>;

struct MatrixFilterParams {
    FilterKernel kernel = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::int32_t divisor = 1;  ///< 0 is taken as 1
    std::int32_t bias = 0;
};

struct FilterPreset {
    const char* name;
    std::array<std::int32_t, 10> values;  ///< nine coefficients, then the divisor
};

inline constexpr int kFilterPresetCount = 47;
extern const std::array<FilterPreset, kFilterPresetCount> kFilterPresets;

/// The ten integers (kernel, divisor) of a preset; an index outside the table
/// gives "None".
std::array<std::int32_t, 10> LoadFilterPreset(int index);

/// The filtered picture: interior pixels get the clamped (sum / divisor + bias)
/// of every channel, alpha included; the outermost rows and columns are kept.
/// Exact for any coefficients: ordinary kernels take a vectorised path, kernels
/// whose sums could leave 32 bits the 64-bit rule.
Result<Bitmap> Convolve3x3(const Bitmap& source, const FilterKernel& kernel, std::int32_t divisor, std::int32_t bias);

/// The same rule pixel by pixel with 64-bit sums and nothing clever: the yardstick
/// the fast filter is checked against.
Result<Bitmap> convolve3x3Reference(const Bitmap& source, const FilterKernel& kernel, std::int32_t divisor,
                                    std::int32_t bias);

/// Convolve3x3 with the params in place of the bitmap; a stop request before or
/// after the filtering gives ErrorKind::Stopped with the bitmap unchanged.
Status applyMatrixFilter(Bitmap& bitmap, const MatrixFilterParams& params, OperationControl* control = nullptr);

}  // namespace vantelo
