// Autodesk Animator CEL/PIC stills (8-bit palette pictures), in both layouts.
//
// Animator (magic 0x9119 at 0), all values little-endian:
//   0 magic (2) | 2 width (2) | 4 height (2) | 6 x (2) | 8 y (2) | 10 bits per
//   pixel (1) = 8 | 11 compression (1) = 0 | 12 image bytes (4) | 16 reserved (16)
//   then 256 RGB palette entries, 0..63 a channel, then width x height indices.
// Animator Pro (magic 0x9500 at 4):
//   0 file size (4) | 4 magic (2) | 6 width (2) | 8 height (2) | 10 x (2) |
//   12 y (2) | 14 user id (4) | 18 bits per pixel (1) | 19 reserved (45)
//   then blocks: size (4, header included) | type (2) | data
//     type 0 colour map: version (2), 256 RGB entries, 0..255 a channel
//     type 1 pixels: width x height indices, rows top-down
//     type 2 bit mask (1-bit MSK files): not read; other types are skipped
// Animator Pro's own CEL files are flics and are not read here.
#include <algorithm>
#include <array>
#include <string>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"

namespace vantelo::codecs {
namespace {

using Palette = std::array<std::uint32_t, 256>;

constexpr std::size_t kAnimatorHeader = 32, kProHeader = 64, kPaletteBytes = 768;

Palette greyRamp()
{
    Palette palette;
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = argb(255, i, i, i);
    return palette;
}

// Six-bit channels; values above 63 count as 63.
Palette sixBitPalette(const std::uint8_t* p)
{
    Palette palette;
    auto scale = [](std::uint8_t v) { return (std::min<std::uint32_t>(v, 63) * 255 + 31) / 63; };
    for (std::size_t i = 0; i < 256; ++i)
        palette[i] = argb(255, scale(p[3 * i]), scale(p[3 * i + 1]), scale(p[3 * i + 2]));
    return palette;
}

Result<Decoded> indexedPicture(int width, int height, const std::uint8_t* indices, const Palette& palette,
                               const Limits& limits)
{
    auto bitmap = Bitmap::create(width, height, limits);
    if (!bitmap)
        return bitmap.error();
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = bitmap->row(y);
        const std::uint8_t* source = indices + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x)
            row[x] = palette[source[x]];
    }
    return Decoded{bitmap.take(), 8};
}

Result<Decoded> decodeAnimator(std::span<const std::uint8_t> file, const Limits& limits)
{
    if (file.size() < kAnimatorHeader)
        return Error::corrupt("CEL header cut short");
    const int width = int(le16(&file[2])), height = int(le16(&file[4]));
    if (file[10] != 8)
        return Error::unsupported("CEL pictures of " + std::to_string(file[10]) + " bits per pixel");
    if (file[11] != 0)
        return Error::unsupported("compressed CEL pictures");
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    // Pixels are stored one byte each, uncompressed.
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (file.size() < kAnimatorHeader + kPaletteBytes || pixels > file.size() - kAnimatorHeader - kPaletteBytes)
        return Error::corrupt("CEL file ends inside its picture");
    return indexedPicture(width, height, &file[kAnimatorHeader + kPaletteBytes],
                          sixBitPalette(&file[kAnimatorHeader]), limits);
}

Result<Decoded> decodeAnimatorPro(std::span<const std::uint8_t> file, const Limits& limits)
{
    if (file.size() < kProHeader)
        return Error::corrupt("PIC header cut short");
    const int width = int(le16(&file[6])), height = int(le16(&file[8]));
    if (file[18] != 8)
        return Error::unsupported("PIC pictures of " + std::to_string(file[18]) + " bits per pixel");
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (pixels > file.size() - kProHeader)
        return Error::corrupt("PIC picture larger than its data");

    Palette palette = greyRamp();  // a picture without a colour map shows grey
    const std::uint8_t* indices = nullptr;
    std::size_t pos = kProHeader;
    while (file.size() - pos >= 6) {
        const std::uint32_t size = le32(&file[pos]);
        const std::uint32_t type = le16(&file[pos + 4]);
        if (size < 6 || size > file.size() - pos)
            return Error::corrupt("PIC block size out of range");
        const std::uint8_t* data = &file[pos + 6];
        const std::size_t dataSize = size - 6;
        if (type == 0) {
            if (dataSize < 2 + kPaletteBytes)
                return Error::corrupt("PIC colour map cut short");
            for (std::size_t i = 0; i < 256; ++i)
                palette[i] = argb(255, data[2 + 3 * i], data[3 + 3 * i], data[4 + 3 * i]);
        } else if (type == 1) {
            if (dataSize < pixels)
                return Error::corrupt("PIC pixel block cut short");
            indices = data;
        }
        pos += size;
    }
    if (!indices)
        return Error::corrupt("PIC file without pixels");
    return indexedPicture(width, height, indices, palette, limits);
}

}  // namespace

Result<Decoded> decodeCel(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (file.size() >= 2 && file[0] == 0x19 && file[1] == 0x91)
        return decodeAnimator(file, context.limits);
    if (file.size() >= 6 && file[4] == 0x00 && file[5] == 0x95)
        return decodeAnimatorPro(file, context.limits);
    if (file.size() >= 6 && (le16(&file[4]) == 0xAF12 || le16(&file[4]) == 0xAF11))
        return Error::unsupported("animated CEL files (flics)");
    return Error::corrupt("not an Animator CEL/PIC file");
}

}  // namespace vantelo::codecs
