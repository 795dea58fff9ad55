// The decoders and encoders of the format table, one pair per codec file.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "imagefiles/codec.h"
#include "imagefiles/jpeg_frame_header.h"

namespace vantelo {
class Animation;
}

namespace vantelo::codecs {

Result<Decoded> decodeBmp(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeBmp(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeJpeg(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeJpeg(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

/// EXIF, XMP and the ICC profile of a JPEG file's APP1/APP2 segments, and the
/// orientation its EXIF gives; what is damaged is left out.
PhotoMetadata readJpegMetadata(std::span<const std::uint8_t> file);
/// The same from a PNG file's iCCP, eXIf and XMP iTXt chunks.
PhotoMetadata readPngMetadata(std::span<const std::uint8_t> file);

using vantelo::JpegFrameHeader;
using vantelo::readJpegFrameHeader;

Result<Decoded> decodeGif(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeGif(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeTiff(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeTiff(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodePng(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodePng(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeJpeg2000(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeJpeg2000(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeIco(std::span<const std::uint8_t> file, const DecodeContext& context);

Result<Decoded> decodePcx(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodePcx(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeSgi(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeSgi(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeTga(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeTga(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeDds(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeDds(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodePsd(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodePsd(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodePpm(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodePpm(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeMng(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeMng(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeJng(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeJng(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

/// The Base (768 x 512) picture of a Kodak Photo CD file, turned upright.
Result<Decoded> decodePcd(std::span<const std::uint8_t> file, const DecodeContext& context);

/// An Autodesk Animator or Animator Pro CEL/PIC picture.
Result<Decoded> decodeCel(std::span<const std::uint8_t> file, const DecodeContext& context);

/// A Dr. Halo CUT picture, coloured by the ".pal" file beside it (context.path).
Result<Decoded> decodeCut(std::span<const std::uint8_t> file, const DecodeContext& context);

/// The TIFF preview of an EPS file with the DOS binary header.
Result<Decoded> decodeEps(std::span<const std::uint8_t> file, const DecodeContext& context);

/// WebP: still or the first frame of an animation.
Result<Decoded> decodeWebp(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeWebp(std::FILE* out, const SaveImage& image, const EncodeOptions& options);
/// Every frame of a WebP file, for the viewer to play.
Result<std::unique_ptr<Animation>> readWebpAnimation(std::vector<std::uint8_t> file, const Limits& limits);

Result<Decoded> decodeAvif(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeAvif(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

/// HEIF/HEIC: the primary picture.
Result<Decoded> decodeHeif(std::span<const std::uint8_t> file, const DecodeContext& context);

Result<Decoded> decodeJxl(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeJxl(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

/// A camera RAW file (DNG, CR2, CR3, NEF, ARW, ...) through LibRaw, upright:
/// the embedded preview when it covers a wanted small picture, else the raw
/// picture developed with the camera's white balance into sRGB.
Result<Decoded> decodeRaw(std::span<const std::uint8_t> file, const DecodeContext& context);

}  // namespace vantelo::codecs
