// DirectDraw Surface (DDS) files: the top mip level of the first surface, either
// uncompressed pixels described by bit masks or DXT1/DXT3/DXT5 blocks; written
// uncompressed as 32-bit BGRA with alpha.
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

// Reading runs in a fixed order: readHeader turns the header into a Surface, surfaceBytes works
// out how many bytes that surface takes, and decodeDds compares this with what the file holds
// before decodeMasked or decodeBlocks runs. Both pixel decoders walk a bare source pointer with no
// bounds checks, so they depend on that comparison and on the depth, mask and size checks in
// readHeader. Writing shares only the layout constants: encodeDds fills one fixed header and then
// streams rows of 32-bit pixels.
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kHeaderSize = 124;
constexpr std::size_t kDx10HeaderSize = 20;
// 128 bytes when there is no DX10 header; with one, the pixels start at 148.
constexpr std::size_t kDataOffset = kMagicSize + kHeaderSize;

// DDS_HEADER.dwFlags
constexpr std::uint32_t kFlagCaps = 0x1;
constexpr std::uint32_t kFlagHeight = 0x2;
constexpr std::uint32_t kFlagWidth = 0x4;
constexpr std::uint32_t kFlagPitch = 0x8;
constexpr std::uint32_t kFlagPixelFormat = 0x1000;
// DDS_PIXELFORMAT.dwFlags
constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfAlpha = 0x2;
constexpr std::uint32_t kPfFourCc = 0x4;
constexpr std::uint32_t kPfPalette8 = 0x20;
constexpr std::uint32_t kPfRgb = 0x40;
constexpr std::uint32_t kPfYuv = 0x200;
constexpr std::uint32_t kPfLuminance = 0x20000;
// DDS_HEADER.dwCaps
constexpr std::uint32_t kCapsTexture = 0x1000;

// Packs the letters lowest byte first, so the result compares directly with a le32 read: "DXT1"
// becomes 0x31545844. The array of 5 is four letters plus the terminator, and the casts to uint8_t
// keep a negative char from spreading its sign bits.
constexpr std::uint32_t fourCc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
           (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

enum class Encoding { Masks, Dxt1, Dxt3, Dxt5 };

// What the header says about the top-level surface.
struct Surface {
    int width = 0;
    int height = 0;
    Encoding encoding = Encoding::Masks;
    // Stays 0 for the DXT encodings, which are sized by blocks instead.
    int bits = 0;  // bits per pixel of a masked surface
    // When set, only masks[0] carries brightness, and masks[1] and masks[2] stay 0.
    bool luminance = false;
    // red (or luminance), green, blue, alpha
    std::array<std::uint32_t, 4> masks{};
    std::size_t dataOffset = kDataOffset;
};

// The DX10 header's format, where it is one of the plain formats the legacy
// header can describe too.
Status readDx10(const std::uint8_t* h, Surface& s)
{
    // The caller has already checked that all 20 bytes at h are present.
    const std::uint32_t format = le32(h);
    const std::uint32_t dimension = le32(h + 4);
    const std::uint32_t arraySize = le32(h + 12);
    if (dimension != 3)
        return Error::unsupported("DDS resource that is not a 2-D texture (dimension " + std::to_string(dimension) +
                                  ")");
    // The count is needed only to reject an empty array; pixels are read from the start of the
    // data, which is the first element.
    if (arraySize == 0)
        return Error::corrupt("DDS texture array of size 0");
    switch (format) {
    case 71:  // BC1_UNORM
    case 72:  // BC1_UNORM_SRGB
        s.encoding = Encoding::Dxt1;
        break;
    case 74:  // BC2_UNORM
    case 75:
        s.encoding = Encoding::Dxt3;
        break;
    case 77:  // BC3_UNORM
    case 78:
        s.encoding = Encoding::Dxt5;
        break;
    case 28:  // R8G8B8A8_UNORM
    case 29:
        s.bits = 32;
        // Masks apply to the pixel loaded as a little-endian number, so red, the first byte in
        // memory, is the lowest byte, 0x000000FF. The B8G8R8A8 case below has red and blue the
        // other way round.
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
        break;
    case 87:  // B8G8R8A8_UNORM
    case 91:
        s.bits = 32;
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        break;
    case 88:  // B8G8R8X8_UNORM
    case 93:
        s.bits = 32;
        // An alpha mask of 0 makes decodeMasked treat each pixel as opaque, so the unused fourth
        // byte never shows up as alpha.
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        break;
    case 85:  // B5G6R5_UNORM
        s.bits = 16;
        s.masks = {0xF800, 0x07E0, 0x001F, 0};
        break;
    case 86:  // B5G5R5A1_UNORM
        s.bits = 16;
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        break;
    default:
        return Error::unsupported("DDS with DXGI format " + std::to_string(format));
    }
    return Status::success();
}

Result<Surface> readHeader(std::span<const std::uint8_t> file, const Limits& limits)
{
    const std::uint8_t* d = file.data();
    // The size test comes first so that memcmp never reads past a shorter or empty file.
    if (file.size() < kMagicSize || std::memcmp(d, "DDS ", 4) != 0)
        return Error::corrupt("not a DDS file (no \"DDS \" signature)");
    if (file.size() < kDataOffset)
        return Error::corrupt("DDS header truncated");
    const std::uint8_t* h = d + kMagicSize;
    if (le32(h) != kHeaderSize)
        return Error::corrupt("DDS header size " + std::to_string(le32(h)));
    const std::uint32_t height = le32(h + 8);
    const std::uint32_t width = le32(h + 12);
    // The pixel format block is 32 bytes at 72 within the header: flags at 4, the four-character
    // code at 8, bits per pixel at 12 and the four masks from 16 to 31. It ends at 104, well
    // inside the 124 bytes checked above.
    const std::uint8_t* pf = h + 72;
    const std::uint32_t pfFlags = le32(pf + 4);
    const std::uint32_t code = le32(pf + 8);

    Surface s;
    // The four-character code wins over the other pixel format flags; the legacy bit count and
    // masks are then not read at all.
    if (pfFlags & kPfFourCc) {
        if (code == fourCc("DXT1")) {
            s.encoding = Encoding::Dxt1;
        } else if (code == fourCc("DXT3")) {
            s.encoding = Encoding::Dxt3;
        } else if (code == fourCc("DXT5")) {
            s.encoding = Encoding::Dxt5;
        } else if (code == fourCc("DX10")) {
            if (file.size() < kDataOffset + kDx10HeaderSize)
                return Error::corrupt("DDS DX10 header truncated");
            // A plain DX10 format leaves the encoding at Masks, so its depth and masks pass
            // through the same checks below as those of a legacy header.
            Status plain = readDx10(d + kDataOffset, s);
            if (!plain)
                return plain.error();
            s.dataOffset = kDataOffset + kDx10HeaderSize;
        } else {
            std::string name;
            for (int i = 0; i < 4; ++i) {
                const char c = char((code >> (8 * i)) & 0xFF);
                name += (c >= 32 && c < 127) ? c : '?';
            }
            return Error::unsupported("DDS compression \"" + name + "\"");
        }
    } else if (pfFlags & (kPfPalette8 | kPfYuv)) {
        return Error::unsupported(pfFlags & kPfPalette8 ? "palettised DDS" : "YUV DDS");
    } else if (pfFlags & (kPfRgb | kPfLuminance | kPfAlpha)) {
        // A huge value may turn negative here, but the depth check below accepts only 8, 16, 24
        // and 32.
        s.bits = int(le32(pf + 12));
        s.luminance = (pfFlags & kPfLuminance) && !(pfFlags & kPfRgb);
        // An alpha-only surface keeps its colour masks at 0 whatever the header holds there;
        // decodeMasked recognises it by exactly that.
        const bool alphaOnly = !(pfFlags & (kPfRgb | kPfLuminance));
        if (!alphaOnly) {
            s.masks[0] = le32(pf + 16);
            if (!s.luminance) {
                s.masks[1] = le32(pf + 20);
                s.masks[2] = le32(pf + 24);
            }
        }
        // The alpha mask counts only when a flag announces it, so a stray value in that field does
        // not make the picture translucent.
        if (pfFlags & (kPfAlphaPixels | kPfAlpha))
            s.masks[3] = le32(pf + 28);
    } else {
        return Error::corrupt("DDS pixel format flags " + std::to_string(pfFlags) + " describe no pixels");
    }

    if (s.encoding == Encoding::Masks) {
        // decodeMasked and surfaceBytes both work with bits / 8, so the depth has to be a whole
        // number of bytes.
        if (s.bits != 8 && s.bits != 16 && s.bits != 24 && s.bits != 32)
            return Error::unsupported("DDS with " + std::to_string(s.bits) + " bits per pixel");
        if ((s.masks[0] | s.masks[1] | s.masks[2] | s.masks[3]) == 0)
            return Error::corrupt("DDS pixel masks are all zero");
        // Computed in 64 bits because a 32-bit pixel needs 1 << 32. For 16 bits the limit is
        // 0xFFFF, so a mask of 0x10000 is refused.
        const std::uint64_t pixelMax = (std::uint64_t(1) << s.bits) - 1;
        for (std::uint32_t m : s.masks) {
            MaskChannel c;
            if (m > pixelMax)
                return Error::corrupt("DDS pixel mask wider than the pixel");
            // Only the verdict matters here and the channel is dropped. decodeMasked builds the
            // channels again and can ignore the return value because each mask has passed this
            // test.
            if (!maskChannel(m, c))
                return Error::unsupported("DDS pixel mask with gaps");
        }
    }

    // The size is checked against the limits before the conversion to int, and on success the
    // decoders can rely on it.
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    s.width = int(width);
    s.height = int(height);
    return s;
}

// Bytes of the top-level surface: rows of whole bytes, or 4x4 blocks where a
// partial block at the right or bottom edge still takes a whole block.
std::uint64_t surfaceBytes(const Surface& s)
{
    // Widened before multiplying, so the product is formed in 64 bits rather than in int.
    if (s.encoding == Encoding::Masks)
        return std::uint64_t(s.width) * std::uint64_t(s.bits / 8) * std::uint64_t(s.height);
    // Rounds each side up to whole blocks: a 5x5 picture takes 2 x 2 = 4 blocks, which is 32 bytes
    // as DXT1 and 64 as DXT3 or DXT5.
    const std::uint64_t blocks = ((std::uint64_t(s.width) + 3) / 4) * ((std::uint64_t(s.height) + 3) / 4);
    return blocks * (s.encoding == Encoding::Dxt1 ? 8 : 16);
}

// Uncompressed rows are tightly packed (the pitch field is not trusted: writers
// fill it in inconsistently).
void decodeMasked(const Surface& s, const std::uint8_t* src, Bitmap& out)
{
    MaskChannel ch[4];
    for (int i = 0; i < 4; ++i)
        maskChannel(s.masks[i], ch[i]);
    const int bytes = s.bits / 8;
    const bool hasColour = (s.masks[0] | s.masks[1] | s.masks[2]) != 0;
    for (int y = 0; y < s.height; ++y) {
        std::uint32_t* dst = out.row(y);
        // The source pointer runs on from row to row without padding: three 24-bit pixels take 9
        // bytes, and the next row starts at the tenth.
        for (int x = 0; x < s.width; ++x, src += bytes) {
            // Gathers the pixel lowest byte first, matching the byte order the masks assume.
            // Reading byte by byte also works for 24-bit pixels and needs no alignment.
            std::uint32_t px = src[0];
            for (int k = 1; k < bytes; ++k)
                px |= std::uint32_t(src[k]) << (8 * k);
            const std::uint32_t a = ch[3].mask ? ch[3].of(px) : 255;
            if (!hasColour) {
                dst[x] = argb(a, 0, 0, 0);  // alpha-only surface: black with alpha
            } else if (s.luminance) {
                const std::uint32_t l = ch[0].of(px);
                dst[x] = argb(a, l, l, l);
            } else {
                dst[x] = argb(a, ch[0].of(px), ch[1].of(px), ch[2].of(px));
            }
        }
    }
}

// The four colours of a DXT colour block. Colour 3 of a DXT1 block whose
// first colour is not above the second is transparent black.
void blockColours(const std::uint8_t* b, bool dxt1, std::uint32_t colours[4])
{
    const std::uint32_t c0 = le16(b), c1 = le16(b + 2);
    const std::uint32_t r0 = expand5(c0 >> 11), g0 = expand6((c0 >> 5) & 63), b0 = expand5(c0 & 31);
    const std::uint32_t r1 = expand5(c1 >> 11), g1 = expand6((c1 >> 5) & 63), b1 = expand5(c1 & 31);
    colours[0] = argb(255, r0, g0, b0);
    colours[1] = argb(255, r1, g1, b1);
    // The order of the two packed 16-bit values selects the mode, so they are compared before
    // expansion. DXT3 and DXT5 use the four-colour mode whatever the order, since their alpha is
    // stored separately.
    if (!dxt1 || c0 > c1) {
        // Colours 2 and 3 lie one and two thirds of the way from the first to the second, with 1
        // added to round to nearest. For a channel going from 255 to 0 they are (510 + 1) / 3 =
        // 170 and (255 + 1) / 3 = 85.
        colours[2] = argb(255, (2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3);
        colours[3] = argb(255, (r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3);
    } else {
        colours[2] = argb(255, (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
        colours[3] = 0;
    }
}

// The sixteen alphas of a DXT5 alpha block, in pixel order.
void dxt5Alphas(const std::uint8_t* b, std::uint32_t alphas[16])
{
    const std::uint32_t a0 = b[0], a1 = b[1];
    std::uint32_t table[8] = {a0, a1};
    // The order of the endpoints selects the table. With a0 above a1 there are six steps in
    // between: 255 and 0 give 219 for entry 2 and 36 for entry 7. Otherwise there are four steps,
    // and the last two entries are fixed at 0 and 255: endpoints 0 and 255 give 51 for entry 2 and
    // 204 for entry 5.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            table[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            table[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    // Six bytes hold sixteen 3-bit indices, 48 bits in all. They are joined first because an index
    // can straddle bytes: pixel 5 uses bits 15 to 17, from the second and third byte.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        alphas[i] = table[(bits >> (3 * i)) & 7];
}

// Blocks left to right, top to bottom; the parts of edge blocks outside the
// picture are dropped. Returns whether some pixel is not opaque.
bool decodeBlocks(const Surface& s, const std::uint8_t* src, Bitmap& out)
{
    const bool dxt1 = s.encoding == Encoding::Dxt1;
    const int blockBytes = dxt1 ? 8 : 16;
    bool anyAlpha = false;
    for (int by = 0; by < s.height; by += 4) {
        // The source moves on by a whole block even when only part of it lies inside the picture,
        // as surfaceBytes counted it.
        for (int bx = 0; bx < s.width; bx += 4, src += blockBytes) {
            // Filled only for DXT3 and DXT5, and read only when the encoding is not DXT1.
            std::uint32_t alphas[16];
            const std::uint8_t* colourBlock = src;
            if (s.encoding == Encoding::Dxt3) {
                // Two 4-bit alphas per byte, low half first: pixel 5 is the high half of src[2].
                // Multiplying by 17 stretches 0..15 to exactly 0..255, so 8 becomes 136.
                for (int i = 0; i < 16; ++i)
                    alphas[i] = ((src[i / 2] >> (4 * (i & 1))) & 15) * 17;
                colourBlock += 8;
            } else if (s.encoding == Encoding::Dxt5) {
                dxt5Alphas(src, alphas);
                colourBlock += 8;
            }
            std::uint32_t colours[4];
            blockColours(colourBlock, dxt1, colours);
            const std::uint32_t indices = le32(colourBlock + 4);
            // These bounds clip edge blocks. In a picture 5 pixels wide the second block writes
            // just its first column; without the test it would run past the row.
            for (int py = 0; py < 4 && by + py < s.height; ++py) {
                std::uint32_t* dst = out.row(by + py) + bx;
                for (int px = 0; px < 4 && bx + px < s.width; ++px) {
                    const int i = py * 4 + px;
                    // Two bits per pixel starting from the lowest: row 1, column 2 is pixel 6 and
                    // uses bits 12 and 13.
                    std::uint32_t c = colours[(indices >> (2 * i)) & 3];
                    if (!dxt1)
                        c = (c & 0xFFFFFF) | (alphas[i] << 24);
                    // Tested after the stored alpha is merged in, and only for pixels inside the
                    // picture, so a transparent entry that is unused or clipped away does not
                    // count.
                    anyAlpha |= alphaOf(c) != 255;
                    dst[px] = c;
                }
            }
        }
    }
    return anyAlpha;
}

}  // namespace

Result<Decoded> decodeDds(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto surface = readHeader(file, context.limits);
    if (!surface)
        return surface.error();
    const Surface& s = *surface;
    const std::uint64_t needed = surfaceBytes(s);
    // The min keeps the unsigned subtraction from wrapping. Bytes beyond the needed ones, such as
    // smaller mip levels, are allowed and ignored.
    const std::uint64_t present = file.size() - std::min(file.size(), s.dataOffset);
    if (needed > present)
        return Error::corrupt("DDS pixel data truncated (" + std::to_string(present) + " of " +
                              std::to_string(needed) + " bytes)");

    auto bitmap = Bitmap::create(s.width, s.height, context.limits);
    if (!bitmap)
        return bitmap.error();
    const std::uint8_t* src = file.data() + s.dataOffset;
    int depth;
    if (s.encoding == Encoding::Masks) {
        decodeMasked(s, src, *bitmap);
        // A 16-bit surface reports 16 even when it has an alpha mask. Other depths report 32 with
        // an alpha mask and 24 without, so 8-bit luminance comes out as 24.
        depth = s.bits == 16 ? 16 : s.masks[3] ? 32 : 24;
    } else {
        const bool anyAlpha = decodeBlocks(s, src, *bitmap);
        // DXT3 and DXT5 always carry alpha; DXT1 only where a block uses it.
        depth = s.encoding != Encoding::Dxt1 || anyAlpha ? 32 : 24;
    }
    return Decoded{bitmap.take(), depth};
}

Status encodeDds(std::FILE* out, const SaveImage& image, const EncodeOptions&)
{
    const int w = image.width(), h = image.height();
    // Starts zeroed, so fields not set below, such as the mip count and the reserved words, are
    // written as 0.
    std::uint8_t head[kDataOffset] = {};
    std::memcpy(head, "DDS ", 4);
    std::uint8_t* p = head + kMagicSize;
    putLe32(p, kHeaderSize);
    putLe32(p + 4, kFlagCaps | kFlagHeight | kFlagWidth | kFlagPitch | kFlagPixelFormat);
    putLe32(p + 8, std::uint32_t(h));
    putLe32(p + 12, std::uint32_t(w));
    putLe32(p + 16, std::uint32_t(w) * 4);  // pitch
    std::uint8_t* pf = p + 72;
    putLe32(pf, 32);
    putLe32(pf + 4, kPfRgb | kPfAlphaPixels);
    putLe32(pf + 12, 32);
    // These masks describe an ARGB value stored little-endian, which is what putLe32 writes for
    // each pixel below; the two must change together.
    putLe32(pf + 16, 0x00FF0000);
    putLe32(pf + 20, 0x0000FF00);
    putLe32(pf + 24, 0x000000FF);
    putLe32(pf + 28, 0xFF000000);
    putLe32(p + 104, kCapsTexture);
    if (std::fwrite(head, 1, sizeof head, out) != sizeof head)
        return Error::io("could not write the DDS file");

    // Below 32 bits the reduced rows come with alpha 255.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w));
    // Pixels are converted to bytes explicitly, so the file comes out the same whatever the
    // machine's byte order.
    std::vector<std::uint8_t> line(std::size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        image.pixelRow(y, pixels.data());
        for (int x = 0; x < w; ++x)
            putLe32(line.data() + 4 * x, pixels[x]);  // B, G, R, A
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return Error::io("could not write the DDS file");
    }
    // Flushing makes a failed write of buffered data, for example on a full disk, show up here
    // instead of after success was reported.
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the DDS file");
    return Status::success();
}

}  // namespace vantelo::codecs
