// Windows bitmap (BMP) files: every header generation from OS/2 1.x to V5,
// palettised, run-length, bit-field and direct-colour pixels; written
// uncompressed with a BITMAPINFOHEADER.
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"
#include "imagefiles/codecs/mask_channel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vantelo::codecs {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

// Compression codes of the info header.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kJpeg = 4;
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitfields = 6;

// A run-length picture may be far smaller than its pixels (whole rows skipped,
// an early end-of-bitmap), but not without bound: refuse to allocate more than
// this many pixels per byte of run-length data.
constexpr std::uint64_t kMaxRlePixelsPerByte = 1u << 15;

// What the headers say, checked against the file.
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = kRgb;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    bool useMasks = false;                 // bit fields, or the 16-bit 5-5-5 default
    std::array<std::uint32_t, 256> palette{};
    std::size_t dataOffset = 0;
};

// Reads the file and info headers and the palette; checks every size against
// the bytes there before anything is allocated.
Result<Layout> readLayout(std::span<const std::uint8_t> file, const Limits& limits)
{
    const std::size_t size = file.size();
    const std::uint8_t* d = file.data();
    if (size < 2 || d[0] != 'B' || d[1] != 'M')
        return Error::corrupt("not a bitmap file (no BM signature)");
    if (size < kFileHeaderSize + 4)
        return Error::corrupt("bitmap file header truncated");
    const std::uint32_t offBits = le32(d + 10);
    const std::uint32_t headerSize = le32(d + kFileHeaderSize);
    if (headerSize > size - kFileHeaderSize)
        return Error::corrupt("bitmap info header truncated");

    Layout l;
    std::int64_t width = 0, height = 0;
    int planes = 1;
    std::uint32_t clrUsed = 0;
    std::size_t paletteEntrySize = 4;
    std::size_t paletteOffset = kFileHeaderSize + headerSize;
    const bool os2v2 = headerSize >= 16 && headerSize <= 64 && headerSize != 40 && headerSize != 52 &&
                       headerSize != 56;

    if (headerSize == 12) {
        // BITMAPCOREHEADER (OS/2 1.x): 16-bit sizes, palette of RGB triples.
        const std::uint8_t* h = d + kFileHeaderSize;
        width = le16(h + 4);
        height = le16(h + 6);
        planes = le16(h + 8);
        l.bits = le16(h + 10);
        paletteEntrySize = 3;
        if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24)
            return Error::unsupported("OS/2 bitmap with " + std::to_string(l.bits) + " bits per pixel");
    } else if (os2v2 || headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        // BITMAPINFOHEADER and its successors share the first 40 bytes; the OS/2
        // 2.x header may stop after any field, the missing ones count as zero.
        std::uint8_t h[124] = {};
        std::memcpy(h, d + kFileHeaderSize, std::min<std::size_t>(headerSize, sizeof h));
        width = std::int32_t(le32(h + 4));
        height = std::int32_t(le32(h + 8));
        planes = le16(h + 12);
        l.bits = le16(h + 14);
        l.compression = le32(h + 16);
        clrUsed = le32(h + 32);
        if (os2v2 && (l.compression == 3 || l.compression == 4))
            return Error::unsupported(l.compression == 3 ? "OS/2 Huffman-compressed bitmap"
                                                         : "OS/2 RLE24-compressed bitmap");
        if (l.compression == kBitfields || l.compression == kAlphaBitfields) {
            const int maskCount = l.compression == kAlphaBitfields ? 4 : 3;
            if (headerSize >= 52) {
                // V2 and later headers hold the masks themselves (V3 on: alpha too).
                for (int i = 0; i < 4; ++i)
                    l.masks[i] = le32(h + 40 + 4 * i);
                if (headerSize < 56)
                    l.masks[3] = 0;
            } else {
                // After a 40-byte header the masks follow it.
                if (paletteOffset + 4 * maskCount > size)
                    return Error::corrupt("bit-field masks truncated");
                for (int i = 0; i < maskCount; ++i)
                    l.masks[i] = le32(d + paletteOffset + 4 * i);
                paletteOffset += 4 * maskCount;
            }
            l.useMasks = true;
        }
    } else {
        return Error::unsupported("bitmap info header of " + std::to_string(headerSize) + " bytes");
    }
    (void)planes;  // writers are known to put anything here; nothing depends on it

    switch (l.compression) {
    case kRgb:
        if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 &&
            l.bits != 32)
            return Error::unsupported("bitmap with " + std::to_string(l.bits) + " bits per pixel");
        if (l.bits == 16) {
            l.masks = {0x7C00, 0x03E0, 0x001F, 0};
            l.useMasks = true;
        }
        break;
    case kRle8:
    case kRle4:
        if (l.bits != (l.compression == kRle8 ? 8 : 4))
            return Error::corrupt("run-length compression with " + std::to_string(l.bits) + " bits per pixel");
        break;
    case kBitfields:
    case kAlphaBitfields:
        if (l.bits != 16 && l.bits != 32)
            return Error::corrupt("bit-field compression with " + std::to_string(l.bits) + " bits per pixel");
        break;
    case kJpeg:
    case kPng:
        return Error::unsupported(l.compression == kJpeg ? "bitmap holding a JPEG picture"
                                                         : "bitmap holding a PNG picture");
    default:
        return Error::unsupported("bitmap compression " + std::to_string(l.compression));
    }

    if (l.useMasks) {
        const std::uint64_t pixelMax = l.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        if ((l.masks[0] | l.masks[1] | l.masks[2]) == 0)
            return Error::corrupt("bit-field masks are all zero");
        for (std::uint32_t m : l.masks) {
            MaskChannel c;
            if (m > pixelMax)
                return Error::corrupt("bit-field mask wider than the pixel");
            if (!maskChannel(m, c))
                return Error::unsupported("bit-field mask with gaps");
        }
    }

    // Height below zero: rows stored top-down.
    if (width <= 0)
        return Error::corrupt("bitmap width " + std::to_string(width));
    if (height == 0 || height == INT32_MIN)
        return Error::corrupt("bitmap height " + std::to_string(height));
    l.topDown = height < 0;
    height = height < 0 ? -height : height;
    if (Status allowed = checkPictureSize(width, height, limits); !allowed)
        return allowed.error();
    l.width = int(width);
    l.height = int(height);

    if (offBits < paletteOffset)
        return Error::corrupt("pixel data offset points into the headers");
    if (offBits >= size)
        return Error::corrupt("pixel data offset past the end of the file");
    l.dataOffset = offBits;

    // Unused entries (and indices past the palette) stay opaque black.
    l.palette.fill(0xFF000000u);
    if (l.bits <= 8) {
        std::size_t count = std::size_t(1) << l.bits;
        if (clrUsed != 0 && clrUsed < count)
            count = clrUsed;
        count = std::min(count, (offBits - paletteOffset) / paletteEntrySize);
        if (count == 0)
            return Error::corrupt("palettised bitmap without a palette");
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = d + paletteOffset + i * paletteEntrySize;
            l.palette[i] = argb(255, e[2], e[1], e[0]);
        }
    }
    return l;
}

// The row of the bitmap that file row r (counted from the first in the file) lands on.
int bitmapRow(const Layout& l, std::int64_t r) { return l.topDown ? int(r) : l.height - 1 - int(r); }

// Rows are padded to 4 bytes.
std::uint64_t strideOf(const Layout& l) { return (std::uint64_t(l.width) * l.bits + 31) / 32 * 4; }

// Uncompressed pixels must all be there; only the last row's padding may be missing.
Status checkUncompressedSize(const Layout& l, std::size_t fileSize)
{
    const std::uint64_t rowBytes = (std::uint64_t(l.width) * l.bits + 7) / 8;
    const std::uint64_t needed = strideOf(l) * std::uint64_t(l.height - 1) + rowBytes;
    const std::uint64_t present = fileSize - l.dataOffset;
    if (needed > present)
        return Error::corrupt("pixel data truncated (" + std::to_string(present) + " of " +
                              std::to_string(needed) + " bytes)");
    return Status::success();
}

// Pixels stored as they are: palette indices, bit fields, 24-bit BGR, 32-bit BGRA.
// The size was checked with checkUncompressedSize.
void decodeUncompressed(const Layout& l, std::span<const std::uint8_t> file, Bitmap& out)
{
    const std::uint64_t stride = strideOf(l);
    MaskChannel ch[4];
    for (int i = 0; i < 4; ++i)
        maskChannel(l.masks[i], ch[i]);
    const bool maskAlpha = ch[3].mask != 0;
    // Writers fill the fourth byte of 32-bit pixels (or an alpha mask) with
    // zeros as often as with alpha: a picture whose alpha is zero everywhere is
    // taken as opaque.
    const bool alphaFromFile = (l.bits == 32 && !l.useMasks) || maskAlpha;
    std::uint32_t alphaSeen = 0;

    const int w = l.width;
    for (int r = 0; r < l.height; ++r) {
        const std::uint8_t* src = file.data() + l.dataOffset + std::size_t(stride) * r;
        std::uint32_t* dst = out.row(bitmapRow(l, r));
        if (l.bits <= 8) {
            const int bits = l.bits;
            const unsigned mask = (1u << bits) - 1;
            for (int x = 0; x < w; ++x) {
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned idx = (src[bit / 8] >> (8 - bits - bit % 8)) & mask;
                dst[x] = l.palette[idx];
            }
        } else if (l.bits == 24) {
            for (int x = 0; x < w; ++x, src += 3)
                dst[x] = argb(255, src[2], src[1], src[0]);
        } else if (l.bits == 32 && !l.useMasks) {
            for (int x = 0; x < w; ++x, src += 4) {
                alphaSeen |= src[3];
                dst[x] = argb(src[3], src[2], src[1], src[0]);
            }
        } else {
            const int bytes = l.bits / 8;
            for (int x = 0; x < w; ++x, src += bytes) {
                const std::uint32_t px = bytes == 2 ? le16(src) : le32(src);
                const std::uint32_t a = maskAlpha ? ch[3].of(px) : 255;
                alphaSeen |= a;
                dst[x] = argb(a, ch[0].of(px), ch[1].of(px), ch[2].of(px));
            }
        }
    }
    if (alphaFromFile && alphaSeen == 0)
        for (std::size_t i = 0; i < out.pixelCount(); ++i)
            out.data()[i] |= 0xFF000000u;
}

// BI_RLE8 / BI_RLE4: pairs (count, value) are runs; (0, n) escapes are
// 0 end of line, 1 end of bitmap, 2 delta (dx, dy), 3.. n literal pixels padded
// to a 16-bit boundary. Pixels the runs never reach keep palette entry 0, and
// pixels a run puts past the right edge are dropped. Data that ends between two
// codes ends the picture as an end-of-bitmap would; data that ends inside a
// code is an error.
Status decodeRunLength(const Layout& l, std::span<const std::uint8_t> file, Bitmap& out)
{
    const std::uint8_t* d = file.data() + l.dataOffset;
    const std::size_t n = file.size() - l.dataOffset;
    const bool rle4 = l.compression == kRle4;
    std::fill_n(out.data(), out.pixelCount(), l.palette[0]);

    std::int64_t x = 0, row = 0;
    std::uint32_t* dst = out.row(bitmapRow(l, 0));
    auto put = [&](unsigned idx) {
        if (x < l.width)
            dst[x] = l.palette[idx];
        ++x;
    };
    auto moveToRow = [&](std::int64_t r) {
        row = r;
        if (row < l.height)
            dst = out.row(bitmapRow(l, row));
    };

    std::size_t pos = 0;
    while (row < l.height) {
        if (pos >= n)
            break;
        if (n - pos < 2)
            return Error::corrupt("run-length data truncated");
        const unsigned count = d[pos], value = d[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                put(rle4 ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            moveToRow(row + 1);
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (n - pos < 2)
                return Error::corrupt("run-length delta truncated");
            x += d[pos];
            moveToRow(row + d[pos + 1]);
            pos += 2;
        } else {
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            if (n - pos < bytes)
                return Error::corrupt("run-length literal run truncated");
            for (unsigned i = 0; i < value; ++i)
                put(rle4 ? ((i & 1) ? d[pos + i / 2] & 15 : d[pos + i / 2] >> 4) : d[pos + i]);
            pos += bytes + (bytes & 1);
        }
    }
    return Status::success();
}

// Bit depth reported for the source.
int sourceDepth(const Layout& l)
{
    if (l.bits == 16) {
        MaskChannel green;
        maskChannel(l.masks[1], green);
        return green.bits == 6 ? 16 : green.bits == 5 ? 15 : 0;
    }
    return l.bits == 2 ? 0 : l.bits;
}

}  // namespace

Result<Decoded> decodeBmp(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto layout = readLayout(file, context.limits);
    if (!layout)
        return layout.error();
    const Layout& l = *layout;
    const bool rle = l.compression == kRle8 || l.compression == kRle4;
    if (rle && std::uint64_t(l.width) * std::uint64_t(l.height) >
                   std::uint64_t(file.size() - l.dataOffset) * kMaxRlePixelsPerByte)
        return Error::corrupt("run-length data too short for a " + std::to_string(l.width) + "x" +
                              std::to_string(l.height) + " picture");
    if (!rle) {
        Status enough = checkUncompressedSize(l, file.size());
        if (!enough)
            return enough.error();
    }

    auto bitmap = Bitmap::create(l.width, l.height, context.limits);
    if (!bitmap)
        return bitmap.error();
    if (rle) {
        Status done = decodeRunLength(l, file, *bitmap);
        if (!done)
            return done.error();
    } else {
        decodeUncompressed(l, file, *bitmap);
    }
    return Decoded{bitmap.take(), sourceDepth(l)};
}

Status encodeBmp(std::FILE* out, const SaveImage& image, const EncodeOptions&)
{
    const int w = image.width(), h = image.height();
    const int depth = image.depth();
    const int bits = image.palettised() ? depth : depth == 15 ? 16 : depth;
    const bool bitfields = depth == 16;
    const std::size_t paletteEntries = image.palettised() ? image.palette().size() : 0;
    const std::uint64_t stride = (std::uint64_t(w) * std::uint64_t(bits) + 31) / 32 * 4;
    const std::uint64_t offBits = kFileHeaderSize + kInfoHeaderSize + (bitfields ? 12 : 0) + 4 * paletteEntries;
    const std::uint64_t fileSize = offBits + stride * std::uint64_t(h);
    if (fileSize > 0xFFFFFFFFu)
        return Error::unsupported("picture too large for a bitmap file");

    std::vector<std::uint8_t> head(offBits, 0);
    std::uint8_t* p = head.data();
    p[0] = 'B';
    p[1] = 'M';
    putLe32(p + 2, std::uint32_t(fileSize));
    putLe32(p + 10, std::uint32_t(offBits));
    std::uint8_t* info = p + kFileHeaderSize;
    putLe32(info, kInfoHeaderSize);
    putLe32(info + 4, std::uint32_t(w));
    putLe32(info + 8, std::uint32_t(h));  // positive: rows bottom-up
    putLe16(info + 12, 1);
    putLe16(info + 14, std::uint32_t(bits));
    putLe32(info + 16, bitfields ? kBitfields : kRgb);
    putLe32(info + 20, std::uint32_t(stride * std::uint64_t(h)));
    putLe32(info + 24, 2835);  // 72 dpi
    putLe32(info + 28, 2835);
    putLe32(info + 32, std::uint32_t(paletteEntries));
    std::uint8_t* after = info + kInfoHeaderSize;
    if (bitfields) {
        putLe32(after, 0xF800);
        putLe32(after + 4, 0x07E0);
        putLe32(after + 8, 0x001F);
    }
    for (std::size_t i = 0; i < paletteEntries; ++i) {
        const std::uint32_t c = image.palette()[i];
        after[4 * i] = std::uint8_t(blueOf(c));
        after[4 * i + 1] = std::uint8_t(greenOf(c));
        after[4 * i + 2] = std::uint8_t(redOf(c));
    }
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return Error::io("could not write the bitmap file");

    std::vector<std::uint8_t> line(stride, 0);
    std::vector<std::uint32_t> pixels(image.palettised() ? 0 : std::size_t(w));
    for (int y = h - 1; y >= 0; --y) {
        std::uint8_t* o = line.data();
        if (image.palettised()) {
            std::fill(line.begin(), line.end(), 0);
            const std::uint8_t* idx = image.indexRow(y);
            for (int x = 0; x < w; ++x) {
                const std::size_t bit = std::size_t(x) * bits;
                o[bit / 8] |= std::uint8_t(idx[x] << (8 - bits - bit % 8));
            }
        } else {
            image.pixelRow(y, pixels.data());
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = pixels[x];
                switch (depth) {
                case 15:
                    putLe16(o + 2 * x, ((redOf(c) >> 3) << 10) | ((greenOf(c) >> 3) << 5) | (blueOf(c) >> 3));
                    break;
                case 16:
                    putLe16(o + 2 * x, ((redOf(c) >> 3) << 11) | ((greenOf(c) >> 2) << 5) | (blueOf(c) >> 3));
                    break;
                case 24:
                    o[3 * x] = std::uint8_t(blueOf(c));
                    o[3 * x + 1] = std::uint8_t(greenOf(c));
                    o[3 * x + 2] = std::uint8_t(redOf(c));
                    break;
                default:
                    putLe32(o + 4 * x, c);  // B, G, R, A
                    break;
                }
            }
        }
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return Error::io("could not write the bitmap file");
    }
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the bitmap file");
    return Status::success();
}

}  // namespace vantelo::codecs
