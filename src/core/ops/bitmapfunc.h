// Pixel helpers the image operations share.
#pragma once

#include <cstdint>

#include "imagefiles/bitmap.h"
#include "ops/operation_control.h"
#include "result.h"

// Marks a hot loop to be compiled twice, for AVX2 and for the baseline, with
// the right one picked when the program starts (GCC on x86-64 only).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VANTELO_MULTIVERSION __attribute__((target_clones("avx2", "default")))
#else
#define VANTELO_MULTIVERSION
#endif

namespace vantelo {

/// An RGB colour as a colour picker gives it (0xRRGGBB) as an opaque pixel.
constexpr std::uint32_t opaqueColour(std::uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

/// Copies source onto destination with its top-left pixel at (x, y), all four
/// bytes, no blending; the parts outside destination are left out.
void copyBitmapInto(Bitmap& destination, const Bitmap& source, int x, int y);

}  // namespace vantelo
