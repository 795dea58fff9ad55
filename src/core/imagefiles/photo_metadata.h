// Reading and setting the orientation tag of an EXIF block (PhotoMetadata::exif:
// a TIFF structure, "II*\0" or "MM\0*", without JPEG's "Exif\0\0" prefix).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantelo {

/// The orientation tag (0x0112) of the first IFD: 1..8, or 0 when the block
/// has none, is malformed, or holds a value outside 1..8.
int exifOrientation(std::span<const std::uint8_t> exif);

/// Sets an existing orientation tag of the first IFD to value (1..8) in place;
/// false when there is no well-formed tag to set (the block is left unchanged).
bool setExifOrientation(std::vector<std::uint8_t>& exif, int value);

}  // namespace vantelo
