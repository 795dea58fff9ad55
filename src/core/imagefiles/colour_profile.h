// Showing pictures in their true colours: converting pixels from the colour
// space of an embedded ICC profile to sRGB (lcms2). Transforms are made once
// per distinct profile and shared by every thread that loads pictures.
#pragma once

#include <cstdint>
#include <span>

#include "imagefiles/bitmap.h"
#include "result.h"

namespace vantelo {

/// What a profile means for a picture's pixels.
enum class ProfileKind {
    Unusable,  ///< not a profile lcms2 reads, or one for another colour space
    Srgb,      ///< RGB whose conversion to sRGB changes no value by more than 1: nothing to do
    Rgb,       ///< RGB that needs converting
    Grey,      ///< a grey profile (grey pixels in the bitmap)
    Cmyk,      ///< a CMYK profile (for decoders that have the ink values)
};

/// The kind of an ICC profile (the answer is cached with the profile's transform).
ProfileKind profileKind(std::span<const std::uint8_t> icc);

/// Converts the bitmap's colours from the profile's RGB or grey space to sRGB
/// in place; alpha stays. An empty profile, an sRGB one, a CMYK one (the
/// decoder's business), a grey one on a picture with colours and an
/// unreadable one leave the pixels as they are:
/// the picture is then shown as stored, which is what a damaged profile
/// deserves. An error only when the transform cannot be made for lack of memory.
Status convertToSrgb(Bitmap& bitmap, std::span<const std::uint8_t> icc);

/// Converts pixelCount CMYK pixels (4 bytes each, C M Y K; with inverted
/// 0 means full ink, as Adobe's JPEGs store them) through a CMYK profile into
/// opaque BGRA words. An error when the profile is not a usable CMYK profile.
Status cmykToSrgb(const std::uint8_t* cmyk, std::uint32_t* bgra, std::size_t pixelCount, bool inverted,
                  std::span<const std::uint8_t> icc);

}  // namespace vantelo
