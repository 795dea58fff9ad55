// giflib's ends of our GIF reading and writing: a decoder over a file in memory,
// an encoder onto a stdio stream, and owners that close them.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "result.h"

namespace vantelo::codecs::gif {

/// A GIF file in memory as giflib reads it: the bytes and how far it has read.
struct GifMemorySource {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    /// Bytes giflib has not read yet.
    std::size_t remaining() const { return data.size() - pos; }
};

/// Closes a decoder (DGifCloseFile).
struct GifDecoderCloser {
    void operator()(GifFileType* gif) const;
};
/// Closes an encoder (EGifCloseFile), writing the trailer.
struct GifEncoderCloser {
    void operator()(GifFileType* gif) const;
};
/// Frees a colour map (GifFreeMapObject).
struct GifMapDeleter {
    void operator()(ColorMapObject* map) const;
};
using GifDecoder = std::unique_ptr<GifFileType, GifDecoderCloser>;
using GifEncoder = std::unique_ptr<GifFileType, GifEncoderCloser>;
using GifColourMap = std::unique_ptr<ColorMapObject, GifMapDeleter>;

/// giflib's text for an error code.
std::string gifMessage(int code);

/// A reading error: what went wrong, with giflib's text for code after it
/// (giflib leaves the code at 0 on some short reads: then what alone).
Error gifReadError(const std::string& what, int code);

/// A decoder reading source (which must outlive it), its screen descriptor
/// read; "not a readable GIF" when that fails.
Result<GifDecoder> openGifDecoder(GifMemorySource& source);

/// An encoder writing to out (left open); null with giflib's code in error.
GifEncoder openGifEncoder(std::FILE* out, int& error);

}  // namespace vantelo::codecs::gif
