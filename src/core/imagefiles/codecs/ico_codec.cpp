// Windows icon (ICO) files: the largest image of the icon directory, a PNG or a
// device-independent bitmap with its AND mask, as a transparent 32-bit picture.
// Icons are read only.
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

constexpr std::size_t kDirHeaderSize = 6;
constexpr std::size_t kDirEntrySize = 16;
constexpr std::size_t kDibHeaderSize = 40;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One image of the directory, with the size and depth its own header gives.
struct Entry {
    std::span<const std::uint8_t> data;
    bool png = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;
};

// Size and depth from the image's own header (the directory's numbers are
// often wrong: 0 stands for 256, and PNG entries rarely fill in the depth).
Status describe(std::size_t index, Entry& e)
{
    const std::string which = "icon image " + std::to_string(index + 1);
    const auto& d = e.data;
    if (d.size() >= 8 && std::memcmp(d.data(), kPngSignature, 8) == 0) {
        // The IHDR chunk comes first: length, "IHDR", width, height, depth, colour type.
        if (d.size() < 8 + 8 + 13 || std::memcmp(d.data() + 12, "IHDR", 4) != 0)
            return Error::corrupt(which + ": PNG without its header");
        e.png = true;
        e.width = be32(d.data() + 16);
        e.height = be32(d.data() + 20);
        const int depth = d[24], colourType = d[25];
        const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        e.bits = depth * channels;
        return Status::success();
    }
    if (d.size() < kDibHeaderSize)
        return Error::corrupt(which + ": bitmap header truncated");
    const std::uint32_t headerSize = le32(d.data());
    if (headerSize < kDibHeaderSize || headerSize > d.size())
        return Error::corrupt(which + ": bitmap header size " + std::to_string(headerSize));
    e.width = std::int32_t(le32(d.data() + 4));
    if (e.width <= 0)
        return Error::corrupt(which + ": bitmap width " + std::to_string(e.width));
    const std::int32_t height = std::int32_t(le32(d.data() + 8));
    // The height covers the colour bitmap and the AND mask below it.
    if (height <= 0 || height % 2 != 0)
        return Error::corrupt(which + ": bitmap height " + std::to_string(height) +
                              " is not twice a picture height");
    e.height = height / 2;
    e.bits = le16(d.data() + 14);
    return Status::success();
}

// The icon directory, every entry checked against the file.
Result<std::vector<Entry>> readDirectory(std::span<const std::uint8_t> file)
{
    const std::uint8_t* d = file.data();
    if (file.size() < kDirHeaderSize)
        return Error::corrupt("icon directory truncated");
    if (le16(d) != 0 || le16(d + 2) != 1)
        return Error::corrupt("not an icon file (directory type " + std::to_string(le16(d + 2)) + ")");
    const std::size_t count = le16(d + 4);
    if (count == 0)
        return Error::corrupt("icon file holds no image");
    if (file.size() < kDirHeaderSize + count * kDirEntrySize)
        return Error::corrupt("icon directory truncated (" + std::to_string(count) + " entries)");
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = d + kDirHeaderSize + i * kDirEntrySize;
        const std::uint64_t size = le32(p + 8), offset = le32(p + 12);
        if (size == 0 || offset > file.size() || size > file.size() - offset)
            return Error::corrupt("icon image " + std::to_string(i + 1) + " lies outside the file (" +
                                  std::to_string(size) + " bytes at " + std::to_string(offset) + ")");
        entries[i].data = file.subspan(std::size_t(offset), std::size_t(size));
        Status known = describe(i, entries[i]);
        if (!known)
            return known.error();
    }
    return entries;
}

// A device-independent bitmap: BITMAPINFOHEADER, palette, colour rows
// bottom-up, then the 1-bit AND mask bottom-up; rows padded to 4 bytes.
Result<Bitmap> decodeDib(const Entry& e, const Limits& limits)
{
    const std::uint8_t* d = e.data.data();
    const int bits = e.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return Error::unsupported("icon bitmap with " + std::to_string(bits) + " bits per pixel");
    if (le32(d + 16) != 0)
        return Error::unsupported("compressed icon bitmap (compression " + std::to_string(le32(d + 16)) + ")");
    if (Status size = checkPictureSize(e.width, e.height, limits); !size)
        return size.error();
    const int w = int(e.width), h = int(e.height);

    std::size_t paletteCount = 0;
    if (bits <= 8) {
        const std::uint32_t clrUsed = le32(d + 32);
        paletteCount = std::size_t(1) << bits;
        if (clrUsed != 0 && clrUsed < paletteCount)
            paletteCount = clrUsed;
    }
    const std::uint64_t paletteOffset = le32(d);
    const std::uint64_t xorOffset = paletteOffset + 4 * std::uint64_t(paletteCount);
    const std::uint64_t xorStride = (std::uint64_t(w) * bits + 31) / 32 * 4;
    const std::uint64_t andStride = (std::uint64_t(w) + 31) / 32 * 4;
    const std::uint64_t andOffset = xorOffset + xorStride * std::uint64_t(h);
    const std::uint64_t needed = andOffset + andStride * std::uint64_t(h);
    if (needed > e.data.size())
        return Error::corrupt("icon bitmap truncated (" + std::to_string(e.data.size()) + " of " +
                              std::to_string(needed) + " bytes)");

    // Indices past the palette are opaque black.
    std::array<std::uint32_t, 256> palette;
    palette.fill(0xFF000000u);
    for (std::size_t i = 0; i < paletteCount; ++i) {
        const std::uint8_t* c = d + paletteOffset + 4 * i;
        palette[i] = argb(255, c[2], c[1], c[0]);
    }

    auto made = Bitmap::create(w, h, limits);
    if (!made)
        return made.error();
    Bitmap b = made.take();
    bool alphaSeen = false;
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* src = d + xorOffset + xorStride * r;
        std::uint32_t* dst = b.row(h - 1 - r);
        for (int x = 0; x < w; ++x) {
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned idx = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                dst[x] = palette[idx];
            } else if (bits == 24) {
                dst[x] = argb(255, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            } else {
                const std::uint8_t* p = src + 4 * x;
                alphaSeen |= p[3] != 0;
                dst[x] = argb(p[3], p[2], p[1], p[0]);
            }
        }
    }
    // 32-bit pixels carry their own alpha; the AND mask serves when that alpha
    // is zero everywhere (icons made before alpha channels).
    if (bits == 32 && alphaSeen)
        return b;
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* mask = d + andOffset + andStride * r;
        std::uint32_t* dst = b.row(h - 1 - r);
        for (int x = 0; x < w; ++x) {
            if ((mask[x / 8] >> (7 - x % 8)) & 1)
                dst[x] = 0;
            else
                dst[x] |= 0xFF000000u;
        }
    }
    return b;
}

}  // namespace

Result<Decoded> decodeIco(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto entries = readDirectory(file);
    if (!entries)
        return entries.error();
    // The largest picture; among equals, the deepest.
    const Entry* best = &entries->front();
    for (const Entry& e : *entries) {
        const std::uint64_t area = std::uint64_t(e.width) * std::uint64_t(e.height);
        const std::uint64_t bestArea = std::uint64_t(best->width) * std::uint64_t(best->height);
        if (area > bestArea || (area == bestArea && e.bits > best->bits))
            best = &e;
    }

    Bitmap picture;
    if (best->png) {
        DecodeContext inner = context;
        inner.wantWidth = inner.wantHeight = 0;
        auto decoded = decodePng(best->data, inner);
        if (!decoded) {
            // The PNG's own failure, kind and size included, named as the icon image's.
            Error error = decoded.error();
            error.message = "icon image: " + error.message;
            return error;
        }
        picture = std::move(decoded->bitmap);
    } else {
        auto decoded = decodeDib(*best, context.limits);
        if (!decoded)
            return decoded.error();
        picture = decoded.take();
    }

    // Fully transparent pixels are stored as 0; the bottom-left pixel gives the
    // icon's transparent colour, as for any bitmap marked transparent.
    for (std::size_t i = 0; i < picture.pixelCount(); ++i)
        if (alphaOf(picture.data()[i]) == 0)
            picture.data()[i] = 0;
    picture.transparent = true;
    picture.transparentColour = picture.pixel(0, picture.height() - 1) & 0xFFFFFF;
    return Decoded{std::move(picture), 32};
}

}  // namespace vantelo::codecs
