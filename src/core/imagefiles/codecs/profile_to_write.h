// The colour profile an encoder writes: the one handed over, when it fits the
// samples the file will hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "imagefiles/codec.h"

namespace vantelo::codecs {

/// The colour model of the samples an encoder writes.
enum class SampleModel { Rgb, Grey };

/// The metadata's profile when a file holding samples of this model can carry
/// it: lcms2 reads it, it describes that model (a CMYK, Lab or grey profile
/// never goes with RGB samples) and it has at most maxBytes. Otherwise an
/// empty span, and why goes to options.leftOut.
std::span<const std::uint8_t> profileToWrite(const EncodeOptions& options, SampleModel samples,
                                             std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

/// Records why the handed-over profile was left out after all (an encoder
/// that found its own result unreadable with it).
void profileLeftOut(const EncodeOptions& options, const char* why);

}  // namespace vantelo::codecs
