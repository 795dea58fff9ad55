// The EXIF blocks of WebP, HEIF/HEIC, AVIF and JPEG XL files, read from the
// file's bytes without decoding the picture (JPEG's and PNG's readers are in
// codecs.h). Every box and chunk is walked with bounds checks; a damaged one
// is left out.
//
//   WebP:     "RIFF" size "WEBP" | chunk: fourcc size payload [pad] | ... "EXIF" TIFF...
//   HEIF/AVIF: ftyp | meta: pitm iinf(infe "Exif") iloc iref(cdsc -> primary) | mdat
//   JPEG XL:  "JXL " box | ftyp | ... | "Exif": offset(4) ... TIFF... | jxlc / jxlp
#pragma once

#include <cstdint>
#include <span>

#include "imagefiles/codec.h"

namespace vantelo::codecs {

/// The EXIF block of a WebP file (its "EXIF" chunk), with the orientation
/// its tag gives (libwebp does not turn the picture).
PhotoMetadata readWebpMetadata(std::span<const std::uint8_t> file);

/// The EXIF block of a HEIF or AVIF file: the "Exif" item that describes the
/// primary picture (the first one when none names it). Orientation stays 0:
/// the container's own transforms turn these pictures.
PhotoMetadata readHeifMetadata(std::span<const std::uint8_t> file);

/// The EXIF block of a JPEG XL container's "Exif" box, stored as it is or
/// Brotli-compressed in a "brob" box (a bare codestream has none); libjxl
/// walks the boxes without decoding the picture. Orientation stays 0: the
/// codestream's own turns the picture.
PhotoMetadata readJxlMetadata(std::span<const std::uint8_t> file);

}  // namespace vantelo::codecs
