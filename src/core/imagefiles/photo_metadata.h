// Reading and setting the orientation tag of an EXIF block (PhotoMetadata::exif:
// a TIFF structure, "II*\0" or "MM\0*", without JPEG's "Exif\0\0" prefix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantelo {

/// The orientation tag (0x0112) of the first IFD: 1..8, or 0 when the block
/// has none, is malformed, or holds a value outside 1..8.
int exifOrientation(std::span<const std::uint8_t> exif);

/// Sets an existing orientation tag of the first IFD to value (1..8) in place;
/// false when there is no well-formed tag to set (the block is left unchanged).
bool setExifOrientation(std::vector<std::uint8_t>& exif, int value);

/// Unlinks the thumbnail's IFD (IFD1) from the first IFD and clears the
/// thumbnail's bytes and that IFD's entries, in place. Every other offset stays
/// valid (nothing moves). False when the first IFD, IFD1 or the thumbnail's
/// extent is malformed: the block is then left unchanged.
bool dropExifThumbnail(std::vector<std::uint8_t>& exif);

/// The largest EXIF block a writer carries: what fits in one JPEG APP1 segment
/// after its "Exif\0\0" prefix.
inline constexpr std::size_t kMaxCarriedExif = 65533 - 6;

/// Makes a decoder's EXIF block ready to be written into a result: the
/// thumbnail dropped and, when orientation is 1..8, the orientation tag set to
/// it. Empty when the block is fine (exif is then edited); else why it is not
/// carried (exif is then left unchanged and must be dropped).
std::string exifReadyToWrite(std::vector<std::uint8_t>& exif, int orientation);

}  // namespace vantelo
