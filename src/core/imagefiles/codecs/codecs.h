// The decoders and encoders of the format table, one pair per codec file.
#pragma once

#include "imagefiles/codec.h"

namespace vantelo::codecs {

Result<Decoded> decodeBmp(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeBmp(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeJpeg(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeJpeg(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeGif(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeGif(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeTiff(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeTiff(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodePng(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodePng(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

Result<Decoded> decodeJpeg2000(std::span<const std::uint8_t> file, const DecodeContext& context);
Status encodeJpeg2000(std::FILE* out, const SaveImage& image, const EncodeOptions& options);

}  // namespace vantelo::codecs
