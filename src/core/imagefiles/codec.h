// What every codec gets and gives: the decoder/encoder signatures of the format table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/save_image.h"
#include "result.h"

namespace vantelo {

/// File kinds; the numbers are the program's kind codes.
enum class FileKind : int {
    Unknown = -1,
    Bmp = 0,
    Ico = 1,
    Jpeg = 2,
    Gif = 3,
    Tiff = 4,
    Png = 5,
    Pcx = 6,
    Sgi = 7,
    Cut = 8,
    Tga = 9,
    Dds = 10,
    Pcd = 11,
    Cel = 12,
    Psd = 13,
    Ppm = 14,
    Eps = 15,
    Mng = 16,
    Jng = 17,
    Jpeg2000 = 18,
    Fax = 19,
    // Kinds beyond the original table start at 20.
    WebP = 20,
    Avif = 21,
    Heif = 22,
    Jxl = 23,
    Raw = 24,
};

/// What a photo carries besides its pixels. A decoder fills in what its format
/// holds; an encoder writes it only when the caller hands it over.
struct PhotoMetadata {
    /// The embedded ICC colour profile.
    std::vector<std::uint8_t> icc;
    /// EXIF as a TIFF structure (starting "II*\0" or "MM\0*"), without the
    /// "Exif\0\0" prefix JPEG's APP1 puts before it.
    std::vector<std::uint8_t> exif;
    /// The XMP packet.
    std::string xmp;
    /// The EXIF orientation (1..8) that applies to the decoded bitmap; 0 when the
    /// decoder does not know it (the EXIF block, if any, then tells). Decoders
    /// that already turn the picture upright themselves (HEIF's and JPEG XL's
    /// own transforms, libtiff's top-left reading) give 1.
    int orientation = 0;

    bool empty() const { return icc.empty() && exif.empty() && xmp.empty() && orientation == 0; }
};

/// What a decoder is told besides the file's bytes.
struct DecodeContext {
    Limits limits;
    /// The file's path, for formats with companion files; may be empty.
    std::string path;
    /// When both are above 0 the caller only needs a picture that covers this
    /// size; a decoder may then return a smaller picture (JPEG DCT scaling).
    int wantWidth = 0;
    int wantHeight = 0;
    /// The caller wants sRGB pixels: a decoder that turns a colour model of
    /// its own into RGB (CMYK JPEG) uses the embedded profile for it. RGB and
    /// grey profiles are left to the caller (convertToSrgb).
    bool convertToSrgb = false;
    /// Set when the caller can take back the memory of file bytes the decoder
    /// has passed. A decoder that reads the file front to back may call it
    /// with an offset before which it reads nothing again, not even for the
    /// file's metadata.
    std::function<void(std::size_t)> releaseBefore;
};

/// A decoded picture and the bit depth of its source (1, 4, 8, 15, 16, 24, 32,
/// or 0 for an unusual layout).
struct Decoded {
    Bitmap bitmap;
    int bitDepth = 0;
    /// The file's own picture size when the decoder returned it reduced (see
    /// DecodeContext::wantWidth); 0 = the bitmap's size.
    int sourceWidth = 0, sourceHeight = 0;
    /// Profile, EXIF, XMP and orientation, as far as the format and the decoder carry them.
    PhotoMetadata metadata = {};
};

/// What an encoder left out of the metadata handed over: why, per part
/// (empty when the part was carried or there was none).
struct LeftOutMetadata {
    std::string profile;
};

/// The AVIF quality when none is set.
constexpr int kDefaultAvifQuality = 60;

/// Codec settings an encoder reads.
struct EncodeOptions {
    int jpegQuality = 80;        ///< 1..100
    int gifCode = 513;           ///< packed dither (bits 0..7) and reduction (bits 8..15)
    int tiffCompression = 1;     ///< 0 none, 1 LZW, 2 PackBits, 3 Deflate, 4 JPEG
    int pngLevel = 5;            ///< 0..9
    int j2kQuality = 80;         ///< outside 1..100 counts as 80
    bool j2kLossless = false;
    /// Text chunks (keyword, text) a PNG carries, such as a thumbnail's Thumb::URI.
    std::vector<std::pair<std::string, std::string>> pngText;
    /// Metadata to carry into the file; none is written when null.
    const PhotoMetadata* metadata = nullptr;
    /// Where an encoder says what of the metadata it left out; may be null.
    LeftOutMetadata* leftOut = nullptr;
    int webpQuality = 80;        ///< 1..100, lossy WebP
    bool webpLossless = false;
    int avifQuality = kDefaultAvifQuality;  ///< 1..100
    int jxlQuality = 80;         ///< 1..100, lossy JPEG XL
    bool jxlLossless = false;
};

using DecodeFn = Result<Decoded> (*)(std::span<const std::uint8_t> file, const DecodeContext& context);
/// Writes the whole file to out (positioned at its start). Nothing is closed.
using EncodeFn = Status (*)(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

}  // namespace vantelo
