// PC Paintbrush (PCX) files: 1-bit, 16-colour (planar or packed), 256-colour,
// 24-bit and 32-bit pictures, run-length coded; written as 256-colour or 24-bit.
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vantelo::codecs {
namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
// Marks the start of the 256-colour palette: decodePcx looks for it at a fixed distance from the
// end of the file, and encodePcx writes it there.
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::size_t kTrailingPaletteSize = 1 + 768;

// The best a run can do: two bytes for 63.
constexpr std::uint64_t kMaxRunBytes = 63;

//   offset  0 manufacturer (10)   1 version     2 encoding (1 = run-length)
//           3 bits per pixel      4 window xmin, ymin, xmax, ymax (inclusive)
//          16 16-colour palette  65 planes     66 bytes per line (per plane)
struct Header {
    int version = 0;
    int bits = 0;
    int planes = 0;
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;
};

// Rejects whatever the decoder has no branch for, so decodePcx can index lines and planes without
// checking again. The size test comes first because every field read below lies within the 128
// bytes.
Result<Header> readHeader(std::span<const std::uint8_t> file, const Limits& limits)
{
    if (file.size() < kHeaderSize)
        return Error::corrupt("PCX header truncated");
    const std::uint8_t* d = file.data();
    if (d[0] != kManufacturer)
        return Error::corrupt("not a PCX file (no manufacturer byte 10)");
    Header h;
    h.version = d[1];
    if (h.version > 5)
        return Error::unsupported("PCX version " + std::to_string(h.version));
    if (d[2] != 1)
        return Error::unsupported("PCX encoding " + std::to_string(d[2]));
    h.bits = d[3];
    h.planes = d[65];
    // These six pairs are the ones LineConverter and the palette choice in decodePcx handle; a new
    // pair needs a branch in both.
    const bool known = (h.bits == 1 && (h.planes == 1 || h.planes == 4)) || (h.bits == 4 && h.planes == 1) ||
                       (h.bits == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4));
    if (!known)
        return Error::unsupported("PCX with " + std::to_string(h.bits) + " bits and " + std::to_string(h.planes) +
                                  " planes");
    const int xmin = le16(d + 4), ymin = le16(d + 6), xmax = le16(d + 8), ymax = le16(d + 10);
    if (xmax < xmin || ymax < ymin)
        return Error::corrupt("PCX window " + std::to_string(xmin) + "," + std::to_string(ymin) + " to " +
                              std::to_string(xmax) + "," + std::to_string(ymax));
    // The window's corners are inclusive, so 0 to 639 gives a width of 640. With 16-bit corners
    // neither side can exceed 65536.
    h.width = xmax - xmin + 1;
    h.height = ymax - ymin + 1;
    if (Status size = checkPictureSize(h.width, h.height, limits); !size)
        return size.error();
    h.bytesPerLine = le16(d + 66);
    // Rounds the bits up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes. A larger
    // value is accepted, and the converter ignores the padding, but a smaller one would let it
    // read past its plane.
    if (h.bytesPerLine < (std::size_t(h.width) * std::size_t(h.bits) + 7) / 8)
        return Error::corrupt("PCX bytes per line (" + std::to_string(h.bytesPerLine) + ") too few for width " +
                              std::to_string(h.width));
    return h;
}

// Bits per pixel over all planes: 1 bit in 4 planes gives 4, 8 bits in 3 planes gives 24.
int sourceDepth(const Header& h)
{
    if (h.bits == 8 && h.planes >= 3)
        return 8 * h.planes;
    return h.bits * h.planes;
}

// Pixels from one decoded scan line (all planes, one after the other).
struct LineConverter {
    // A reference, so the Header must outlive the converter; in decodePcx both last until the
    // return.
    const Header& h;
    // Filled by decodePcx for the forms with up to 8 bits per pixel; the 24-bit and 32-bit branch
    // takes its colours straight from the planes.
    std::array<std::uint32_t, 256> palette{};

    void operator()(const std::uint8_t* line, std::uint32_t* dst) const
    {
        const std::size_t bpl = h.bytesPerLine;
        const int w = h.width;
        if (h.bits == 8 && h.planes >= 3) {
            for (int x = 0; x < w; ++x)
                dst[x] = argb(h.planes == 4 ? line[3 * bpl + x] : 255, line[x], line[bpl + x], line[2 * bpl + x]);
        } else if (h.bits == 8) {
            for (int x = 0; x < w; ++x)
                dst[x] = palette[line[x]];
        } else if (h.bits == 4) {
            // Two pixels share a byte, the left one in the high four bits: x = 4 reads the high
            // half of byte 2 and x = 5 the low half.
            for (int x = 0; x < w; ++x)
                dst[x] = palette[(line[x / 2] >> ((x & 1) ? 0 : 4)) & 15];
        } else {
            // 1 bit in 1 or 4 planes: plane k gives bit k of the index.
            for (int x = 0; x < w; ++x) {
                unsigned index = 0;
                // The leftmost pixel is the top bit, so x = 10 is bit 5 of byte 1 in each plane.
                // If planes 0 and 2 have that bit set, the index is 1 + 4 = 5.
                for (int k = 0; k < h.planes; ++k)
                    index |= unsigned((line[k * bpl + x / 8] >> (7 - x % 8)) & 1) << k;
                dst[x] = palette[index];
            }
        }
    }
};

}  // namespace

Result<Decoded> decodePcx(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto header = readHeader(file, context.limits);
    if (!header)
        return header.error();
    const Header& h = *header;
    const std::uint8_t* d = file.data();

    LineConverter convert{h};
    // End of the run-length data. It moves back when a trailing palette is found, so that palette
    // bytes aren't decoded as pixels.
    std::size_t end = file.size();
    if (h.bits == 1 && h.planes == 1) {
        // One-bit pictures ignore the header palette: 0 is black and 1 is white.
        convert.palette[0] = 0xFF000000u;
        convert.palette[1] = 0xFFFFFFFFu;
    } else if (h.planes == 1 && h.bits == 8) {
        // The 256-colour palette follows the pixels after a 12; without it, greys.
        if (end >= kHeaderSize + kTrailingPaletteSize && d[end - kTrailingPaletteSize] == kPaletteMarker) {
            // The colours are the last 768 bytes, just after the marker, three bytes each in the
            // order red, green, blue.
            const std::uint8_t* p = d + end - 768;
            for (int i = 0; i < 256; ++i)
                convert.palette[i] = argb(255, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
            end -= kTrailingPaletteSize;
        } else {
            for (std::uint32_t i = 0; i < 256; ++i)
                convert.palette[i] = argb(255, i, i, i);
        }
    } else if (h.bits < 8) {
        // 16 colours: the palette in the header.
        for (int i = 0; i < 16; ++i)
            convert.palette[i] = argb(255, d[16 + 3 * i], d[17 + 3 * i], d[18 + 3 * i]);
    }

    // Before allocating: the scan lines must fit in the data, at best 63 bytes
    // for every two.
    const std::size_t lineBytes = h.bytesPerLine * std::size_t(h.planes);
    // Needs 64 bits: 4 planes of 65535 bytes over 65536 lines come to about 17 thousand million.
    const std::uint64_t total = std::uint64_t(lineBytes) * std::uint64_t(h.height);
    const std::uint64_t present = end - kHeaderSize;
    // Rounds an odd byte count up to a whole pair. A 640 x 480 picture in 256 colours needs 307200
    // bytes, so 9753 bytes pass (4877 pairs, 307251) and 9752 fail (4876 pairs, 307188). Passing
    // is no proof that the data suffices; the loop below still checks each read.
    if (total > (present + 1) / 2 * kMaxRunBytes)
        return Error::corrupt("pixel data truncated (" + std::to_string(present) + " bytes for a " +
                              std::to_string(h.width) + "x" + std::to_string(h.height) + " picture)");

    auto bitmap = Bitmap::create(h.width, h.height, context.limits);
    if (!bitmap)
        return bitmap.error();

    // Runs may carry on from one scan line into the next; a run still going
    // after the last line is dropped.
    std::vector<std::uint8_t> line(lineBytes);
    // pos, runLeft and runValue live outside the line loop so that a run can cross line ends. With
    // 100-byte lines, a run of 20 starting at byte 90 fills 10 bytes here and the first 10 of the
    // next line.
    std::size_t pos = kHeaderSize;
    unsigned runLeft = 0;
    std::uint8_t runValue = 0;
    // Collects the alpha bits of the whole picture. One non-zero alpha keeps the fourth plane as
    // stored; if all are zero, the picture is made opaque after the loop, as it would otherwise be
    // invisible.
    std::uint32_t alphaSeen = 0;
    for (int y = 0; y < h.height; ++y) {
        std::size_t i = 0;
        while (i < lineBytes) {
            if (runLeft > 0) {
                const std::size_t n = std::min<std::size_t>(runLeft, lineBytes - i);
                std::memset(line.data() + i, runValue, n);
                i += n;
                runLeft -= unsigned(n);
                continue;
            }
            if (pos >= end)
                return Error::corrupt("pixel data truncated in line " + std::to_string(y + 1) + " of " +
                                      std::to_string(h.height));
            const std::uint8_t b = d[pos++];
            // Both top bits set mean a run, with its length in the low six bits: 0xC5 0x07 is five
            // sevens. A length of 0 uses up its two bytes and writes nothing.
            if ((b & 0xC0) == 0xC0) {
                if (pos >= end)
                    return Error::corrupt("pixel data truncated in line " + std::to_string(y + 1) + " of " +
                                          std::to_string(h.height));
                runLeft = b & 0x3F;
                runValue = d[pos++];
            } else {
                line[i++] = b;
            }
        }
        std::uint32_t* dst = bitmap->row(y);
        convert(line.data(), dst);
        if (h.planes == 4 && h.bits == 8)
            for (int x = 0; x < h.width; ++x)
                alphaSeen |= alphaOf(dst[x]);
    }
    // Writers fill the fourth plane with zeros as often as with alpha.
    if (h.planes == 4 && h.bits == 8 && alphaSeen == 0)
        for (std::size_t i = 0; i < bitmap->pixelCount(); ++i)
            bitmap->data()[i] |= 0xFF000000u;
    return Decoded{bitmap.take(), sourceDepth(h)};
}

namespace {

// One plane of a scan line, run-length coded; runs stay inside the plane.
void packPlane(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out)
{
    // A run stops at 63, the most six bits can hold: 100 sevens become FF 07 E5 07, that is 63 +
    // 37. A single byte of 0xC0 or more also needs a count, or the reader would take it for one,
    // so C8 is written as C1 C8.
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 63 && src[i + run] == src[i])
            ++run;
        if (run > 1 || (src[i] & 0xC0) == 0xC0)
            out.push_back(std::uint8_t(0xC0 | run));
        out.push_back(src[i]);
        i += run;
    }
}

}  // namespace

Status encodePcx(std::FILE* out, const SaveImage& image, const EncodeOptions&)
{
    const int w = image.width(), h = image.height();
    // Lines are padded to an even byte count, which must fit in 16 bits.
    const std::size_t bpl = (std::size_t(w) + 1) & ~std::size_t(1);
    // The padded length is the tighter limit on width: 65535 pixels would need 65536 bytes per
    // line.
    if (w > 0xFFFF || h > 0xFFFF || bpl > 0xFFFF)
        return Error::unsupported("picture too large for a PCX file (at most 65534 x 65535)");
    const bool indexed = image.palettised();
    const int planes = indexed ? 1 : 3;

    // Starts as zeros, which leaves xmin and ymin at 0, so the last column and row below are
    // simply width and height less 1.
    std::uint8_t head[kHeaderSize] = {};
    head[0] = kManufacturer;
    head[1] = 5;
    head[2] = 1;
    head[3] = 8;
    putLe16(head + 8, std::uint32_t(w - 1));
    putLe16(head + 10, std::uint32_t(h - 1));
    putLe16(head + 12, 72);
    putLe16(head + 14, 72);
    head[65] = std::uint8_t(planes);
    putLe16(head + 66, std::uint32_t(bpl));
    putLe16(head + 68, 1);  // colour palette
    if (std::fwrite(head, 1, sizeof head, out) != sizeof head)
        return Error::io("could not write the PCX file");

    // Zeroed once. Each row overwrites only the first w bytes of a plane, so the padding byte of
    // an odd width stays 0.
    std::vector<std::uint8_t> line(bpl * std::size_t(planes), 0);
    std::vector<std::uint8_t> rgbRow(indexed ? 0 : std::size_t(w) * 3);
    std::vector<std::uint8_t> packed;
    // Enough for the worst case, where each byte is 0xC0 or more, differs from its neighbour and
    // takes two bytes.
    packed.reserve(line.size() * 2);
    for (int y = 0; y < h; ++y) {
        if (indexed) {
            std::memcpy(line.data(), image.indexRow(y), std::size_t(w));
        } else {
            image.rgbRow(y, rgbRow.data());
            // Splits the interleaved row into planes: with w = 3 and bpl = 4, the green of pixel 2
            // moves from byte 7 to byte 4 + 2 = 6.
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    line[std::size_t(k) * bpl + std::size_t(x)] = rgbRow[3 * std::size_t(x) + std::size_t(k)];
        }
        packed.clear();
        for (int k = 0; k < planes; ++k)
            packPlane(line.data() + std::size_t(k) * bpl, bpl, packed);
        if (std::fwrite(packed.data(), 1, packed.size(), out) != packed.size())
            return Error::io("could not write the PCX file");
    }
    if (indexed) {
        // The rest of the array is zero, so a palette of fewer than 256 colours is filled up with
        // black. The block keeps its full 769 bytes because readers find it by counting back from
        // the end.
        std::uint8_t tail[kTrailingPaletteSize] = {kPaletteMarker};
        const auto& palette = image.palette();
        for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
            tail[1 + 3 * i] = std::uint8_t(redOf(palette[i]));
            tail[2 + 3 * i] = std::uint8_t(greenOf(palette[i]));
            tail[3 + 3 * i] = std::uint8_t(blueOf(palette[i]));
        }
        if (std::fwrite(tail, 1, sizeof tail, out) != sizeof tail)
            return Error::io("could not write the PCX file");
    }
    // Buffered writes may fail only when they are flushed, on a full disk for example, so success
    // is reported after this. The file stays open for the caller.
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the PCX file");
    return Status::success();
}

}  // namespace vantelo::codecs
