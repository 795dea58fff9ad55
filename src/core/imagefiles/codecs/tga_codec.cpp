// Truevision Targa files: colour-mapped, true-colour and grey pictures, raw or
// run-length, any origin; written run-length compressed at 24 or 32 bits.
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

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kFooterSize = 26;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";  // followed by a zero byte

// Image types.
constexpr int kColourMapped = 1;
constexpr int kTrueColour = 2;
constexpr int kGrey = 3;
constexpr int kRleFlag = 8;

// A run-length packet is one header byte and one pixel for up to 128 pixels.
constexpr std::uint64_t kMaxRunPixels = 128;

//   descriptor bits:  7 6 | 5 | 4 | 3 2 1 0
//                     (0) |top|rtl| alpha bits
struct Header {
    int idLength = 0;
    int mapType = 0;
    int type = 0;  // without the run-length flag
    bool rle = false;
    int mapFirst = 0;
    int mapLength = 0;
    int mapBits = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
    int alphaBits = 0;
    bool topDown = false;
    bool rightToLeft = false;
};

// 15/16-bit words are A RRRRR GGGGG BBBBB, low byte first.
std::uint32_t from16(std::uint32_t w, bool attributeIsAlpha)
{
    const std::uint32_t a = attributeIsAlpha ? ((w & 0x8000) ? 255 : 0) : 255;
    return argb(a, expand5((w >> 10) & 31), expand5((w >> 5) & 31), expand5(w & 31));
}

// One pixel of `bytes` bytes as stored: 15/16/24/32-bit colours, B G R (A).
std::uint32_t directPixel(const std::uint8_t* p, int bits, bool alpha)
{
    switch (bits) {
    case 15:
    case 16:
        return from16(le16(p), bits == 16 && alpha);
    case 24:
        return argb(255, p[2], p[1], p[0]);
    default:
        return argb(alpha ? p[3] : 255, p[2], p[1], p[0]);
    }
}

Result<Header> readHeader(std::span<const std::uint8_t> file)
{
    if (file.size() < kHeaderSize)
        return Error::corrupt("Targa header truncated");
    const std::uint8_t* d = file.data();
    Header h;
    h.idLength = d[0];
    h.mapType = d[1];
    h.type = d[2] & ~kRleFlag;
    h.rle = (d[2] & kRleFlag) != 0;
    h.mapFirst = le16(d + 3);
    h.mapLength = le16(d + 5);
    h.mapBits = d[7];
    h.width = le16(d + 12);
    h.height = le16(d + 14);
    h.bits = d[16];
    h.alphaBits = d[17] & 15;
    h.rightToLeft = (d[17] & 0x10) != 0;
    h.topDown = (d[17] & 0x20) != 0;

    if (h.mapType > 1)
        return Error::corrupt("illegal colour-map type " + std::to_string(h.mapType));
    if (d[2] == 0)
        return Error::corrupt("Targa file without image data");
    if ((h.type != kColourMapped && h.type != kTrueColour && h.type != kGrey) || (d[2] & 0xF0))
        return Error::unsupported("Targa image type " + std::to_string(d[2]));
    if (h.type == kColourMapped) {
        if (h.mapType != 1)
            return Error::corrupt("colour-mapped Targa without a colour map");
        if (h.bits != 8)
            return Error::unsupported("colour-mapped Targa with " + std::to_string(h.bits) + "-bit indices");
    }
    if (h.mapType == 1) {
        if (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32)
            return Error::unsupported("colour-map entries of " + std::to_string(h.mapBits) + " bits");
    }
    if (h.type == kTrueColour && h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return Error::unsupported("true-colour Targa with " + std::to_string(h.bits) + " bits per pixel");
    if (h.type == kGrey && h.bits != 8 && h.bits != 16)
        return Error::unsupported("grey Targa with " + std::to_string(h.bits) + " bits per pixel");
    if (h.width == 0 || h.height == 0)
        return Error::corrupt("picture size " + std::to_string(h.width) + "x" + std::to_string(h.height));
    return h;
}

// Turns the stored pixels, in file order, into bitmap pixels: the origin
// decides which row and which end of it pixel i lands on.
class PixelSink {
public:
    PixelSink(const Header& h, Bitmap& out) : m_h(h), m_out(out) { startRow(); }

    void put(std::uint32_t p)
    {
        m_dst[m_x] = p;
        m_x += m_step;
        if (++m_done == m_h.width) {
            m_done = 0;
            ++m_row;
            if (m_row < m_h.height)
                startRow();
        }
    }

private:
    void startRow()
    {
        m_dst = m_out.row(m_h.topDown ? m_row : m_h.height - 1 - m_row);
        m_x = m_h.rightToLeft ? m_h.width - 1 : 0;
        m_step = m_h.rightToLeft ? -1 : 1;
    }

    const Header& m_h;
    Bitmap& m_out;
    std::uint32_t* m_dst = nullptr;
    int m_row = 0;
    int m_done = 0;
    int m_x = 0;
    int m_step = 1;
};

// The pixel conversion for one header: colour-map lookup, grey or direct colour.
struct Converter {
    const Header& h;
    const std::vector<std::uint32_t>& map;
    bool alpha;

    std::uint32_t operator()(const std::uint8_t* p) const
    {
        switch (h.type) {
        case kColourMapped: {
            const int index = p[0] - h.mapFirst;
            return index >= 0 && std::size_t(index) < map.size() ? map[std::size_t(index)] : 0xFF000000u;
        }
        case kGrey:
            return argb(h.bits == 16 && alpha ? p[1] : 255, p[0], p[0], p[0]);
        default:
            return directPixel(p, h.bits, alpha);
        }
    }
};

}  // namespace

Result<Decoded> decodeTga(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto header = readHeader(file);
    if (!header)
        return header.error();
    const Header& h = *header;

    // A TGA 2.0 footer is no part of the pixel data.
    std::size_t end = file.size();
    if (end >= kHeaderSize + kFooterSize &&
        std::memcmp(file.data() + end - kFooterSize + 8, kFooterSignature, sizeof kFooterSignature) == 0)
        end -= kFooterSize;

    std::size_t pos = kHeaderSize;
    if (std::size_t(h.idLength) > end - pos)
        return Error::corrupt("image ID truncated");
    pos += std::size_t(h.idLength);
    const std::size_t mapEntryBytes = std::size_t(h.mapBits + 7) / 8;
    const std::size_t mapBytes = h.mapType == 1 ? mapEntryBytes * std::size_t(h.mapLength) : 0;
    if (mapBytes > end - pos)
        return Error::corrupt("colour map truncated");
    const std::uint8_t* mapData = file.data() + pos;
    pos += mapBytes;

    // Before allocating: the pixels must fit in the bytes there, at best 128
    // pixels per run-length packet.
    if (Status size = checkPictureSize(h.width, h.height, context.limits); !size)
        return size.error();
    const std::size_t pixelBytes = std::size_t(h.bits + 7) / 8;
    const std::uint64_t pixels = std::uint64_t(h.width) * std::uint64_t(h.height);
    const std::uint64_t present = end - pos;
    const std::uint64_t needed =
        h.rle ? (pixels + kMaxRunPixels - 1) / kMaxRunPixels * (1 + pixelBytes) : pixels * pixelBytes;
    if (needed > present)
        return Error::corrupt("pixel data truncated (" + std::to_string(present) + " bytes for a " +
                              std::to_string(h.width) + "x" + std::to_string(h.height) + " picture)");

    // 32-bit pixels and map entries, 16-bit grey and the 16-bit attribute bit
    // carry alpha only when the descriptor counts alpha bits.
    const bool alpha = h.alphaBits > 0;
    std::vector<std::uint32_t> map;
    if (h.type == kColourMapped) {
        map.resize(std::size_t(h.mapLength));
        std::uint32_t mapAlpha = 0;
        for (std::size_t i = 0; i < map.size(); ++i) {
            map[i] = directPixel(mapData + i * mapEntryBytes, h.mapBits, alpha);
            mapAlpha |= alphaOf(map[i]);
        }
        if (mapAlpha == 0)  // writers leave the alpha byte zero as often as they fill it
            for (std::uint32_t& c : map)
                c |= 0xFF000000u;
    }

    auto bitmap = Bitmap::create(h.width, h.height, context.limits);
    if (!bitmap)
        return bitmap.error();
    PixelSink sink(h, *bitmap);
    const Converter convert{h, map, alpha};
    const std::uint8_t* d = file.data();

    if (!h.rle) {
        for (std::uint64_t i = 0; i < pixels; ++i, pos += pixelBytes)
            sink.put(convert(d + pos));
    } else {
        // Packets may run on from one row into the next, never past the picture.
        std::uint64_t done = 0;
        while (done < pixels) {
            if (pos >= end)
                return Error::corrupt("run-length data truncated");
            const unsigned packet = d[pos++];
            const unsigned count = (packet & 0x7F) + 1;
            if (count > pixels - done)
                return Error::corrupt("run-length packet runs past the end of the picture");
            if (packet & 0x80) {
                if (pixelBytes > end - pos)
                    return Error::corrupt("run-length data truncated");
                const std::uint32_t p = convert(d + pos);
                pos += pixelBytes;
                for (unsigned k = 0; k < count; ++k)
                    sink.put(p);
            } else {
                if (pixelBytes * count > end - pos)
                    return Error::corrupt("run-length data truncated");
                for (unsigned k = 0; k < count; ++k, pos += pixelBytes)
                    sink.put(convert(d + pos));
            }
            done += count;
        }
    }

    // A 32-bit picture (or grey with alpha) whose alpha is zero everywhere is opaque.
    const bool alphaFromPixels = alpha && (h.bits == 32 || (h.type == kGrey && h.bits == 16));
    if (alphaFromPixels) {
        std::uint32_t seen = 0;
        for (std::size_t i = 0; i < bitmap->pixelCount(); ++i)
            seen |= bitmap->data()[i];
        if (alphaOf(seen) == 0)
            for (std::size_t i = 0; i < bitmap->pixelCount(); ++i)
                bitmap->data()[i] |= 0xFF000000u;
    }

    // Grey with alpha keeps its alpha at 32 bits; colour-mapped and grey are 8.
    const int depth = h.type == kTrueColour ? h.bits : h.type == kGrey && h.bits == 16 ? 32 : 8;
    return Decoded{bitmap.take(), depth};
}

namespace {

// Run-length packets for one row of `n` pixels of `bytes` bytes each; packets
// never cross rows. Two or more equal pixels make a run packet.
void packRow(const std::uint8_t* px, int n, std::size_t bytes, std::vector<std::uint8_t>& out)
{
    out.clear();
    auto same = [&](int a, int b) { return std::memcmp(px + a * bytes, px + b * bytes, bytes) == 0; };
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && same(i, i + run))
            ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), px + i * bytes, px + (i + 1) * bytes);
            i += run;
            continue;
        }
        // Literal pixels up to the next pair of equal ones.
        int lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && same(i + lit, i + lit + 1)))
            ++lit;
        out.push_back(std::uint8_t(lit - 1));
        out.insert(out.end(), px + i * bytes, px + (i + lit) * bytes);
        i += lit;
    }
}

}  // namespace

Status encodeTga(std::FILE* out, const SaveImage& image, const EncodeOptions&)
{
    const int w = image.width(), h = image.height();
    if (w > 0xFFFF || h > 0xFFFF)
        return Error::unsupported("picture too large for a Targa file (at most 65535 x 65535)");
    const bool withAlpha = image.depth() == 32;
    const std::size_t bytes = withAlpha ? 4 : 3;

    std::uint8_t head[kHeaderSize] = {};
    head[2] = kTrueColour | kRleFlag;
    putLe16(head + 12, std::uint32_t(w));
    putLe16(head + 14, std::uint32_t(h));
    head[16] = std::uint8_t(bytes * 8);
    head[17] = std::uint8_t(0x20 | (withAlpha ? 8 : 0));  // top-left origin
    if (std::fwrite(head, 1, sizeof head, out) != sizeof head)
        return Error::io("could not write the Targa file");

    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w));
    std::vector<std::uint8_t> raw(std::size_t(w) * bytes);
    std::vector<std::uint8_t> packed;
    packed.reserve(raw.size() + raw.size() / 128 + 2);
    for (int y = 0; y < h; ++y) {
        image.pixelRow(y, pixels.data());
        for (int x = 0; x < w; ++x) {
            std::uint8_t* o = raw.data() + std::size_t(x) * bytes;
            const std::uint32_t c = pixels[std::size_t(x)];
            o[0] = std::uint8_t(blueOf(c));
            o[1] = std::uint8_t(greenOf(c));
            o[2] = std::uint8_t(redOf(c));
            if (withAlpha)
                o[3] = std::uint8_t(alphaOf(c));
        }
        packRow(raw.data(), w, bytes, packed);
        if (std::fwrite(packed.data(), 1, packed.size(), out) != packed.size())
            return Error::io("could not write the Targa file");
    }
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the Targa file");
    return Status::success();
}

}  // namespace vantelo::codecs
