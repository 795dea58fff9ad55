// SGI image files (.sgi .rgb .rgba .bw): verbatim and run-length planes of 8 or
// 16 bits, one to four channels; written run-length coded with 8 bits a channel.
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vantelo::codecs {
namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::uint16_t kMagic = 474;
constexpr int kVerbatim = 0;
constexpr int kRunLength = 1;
constexpr unsigned kMaxRun = 127;

// What the header says, checked against the file.
struct Layout {
    int storage = kVerbatim;
    int bpc = 1;  // bytes per channel value
    int width = 0;
    int height = 0;
    int channels = 0;
};

Result<Layout> readLayout(std::span<const std::uint8_t> file, const Limits& limits)
{
    const std::uint8_t* d = file.data();
    if (file.size() < 2 || be16(d) != kMagic)
        return Error::corrupt("not an SGI image (no magic number 474)");
    if (file.size() < kHeaderSize)
        return Error::corrupt("SGI header truncated");
    Layout l;
    l.storage = d[2];
    l.bpc = d[3];
    const int dimension = be16(d + 4);
    std::int64_t width = be16(d + 6), height = be16(d + 8), channels = be16(d + 10);
    const std::uint32_t colourMap = be32(d + 104);
    if (l.storage != kVerbatim && l.storage != kRunLength)
        return Error::unsupported("SGI storage " + std::to_string(l.storage));
    if (l.bpc != 1 && l.bpc != 2)
        return Error::unsupported("SGI image with " + std::to_string(l.bpc) + " bytes per channel");
    // One dimension: a single row; two: a single channel.
    if (dimension == 1) {
        height = 1;
        channels = 1;
    } else if (dimension == 2) {
        channels = 1;
    } else if (dimension != 3) {
        return Error::corrupt("SGI dimension " + std::to_string(dimension));
    }
    if (channels < 1 || channels > 4)
        return Error::unsupported("SGI image with " + std::to_string(channels) + " channels");
    if (colourMap != 0)
        return Error::unsupported("SGI colour map mode " + std::to_string(colourMap));
    if (width == 0 || height == 0)
        return Error::corrupt("SGI picture size " + std::to_string(width) + "x" + std::to_string(height));
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    l.width = int(width);
    l.height = int(height);
    l.channels = int(channels);
    return l;
}

// Row `row` of channel `channel` as 8-bit values; 16-bit values are scaled with rounding.
struct RowSink {
    std::vector<std::uint8_t> values;
    std::size_t count = 0;
    bool put(std::uint32_t v, int bpc)
    {
        if (count >= values.size())
            return false;
        values[count++] = std::uint8_t(bpc == 1 ? v : (v * 255 + 32767) / 65535);
        return true;
    }
};

// One row of run-length data: a count word (high bit set: that many literal
// values follow; clear: the next value repeats that many times; zero: the row
// ends). The codes may not reach past `bytes` nor make more values than the row
// holds, and must fill the row.
Status decodeRow(const std::uint8_t* data, std::size_t bytes, int bpc, RowSink& sink)
{
    auto value = [&](std::size_t at) -> std::uint32_t { return bpc == 1 ? data[at] : be16(data + at); };
    std::size_t pos = 0;
    sink.count = 0;
    while (pos + bpc <= bytes) {
        const std::uint32_t code = value(pos);
        pos += bpc;
        const unsigned count = code & 0x7F;
        if (count == 0)
            break;
        if (code & 0x80) {
            if (bytes - pos < std::size_t(count) * bpc)
                return Error::corrupt("SGI literal run past the end of its row");
            for (unsigned i = 0; i < count; ++i, pos += bpc)
                if (!sink.put(value(pos), bpc))
                    return Error::corrupt("SGI run past the right edge of the picture");
        } else {
            if (bytes - pos < std::size_t(bpc))
                return Error::corrupt("SGI run without its value");
            const std::uint32_t v = value(pos);
            pos += bpc;
            for (unsigned i = 0; i < count; ++i)
                if (!sink.put(v, bpc))
                    return Error::corrupt("SGI run past the right edge of the picture");
        }
    }
    if (sink.count != sink.values.size())
        return Error::corrupt("SGI row of " + std::to_string(sink.count) + " of " +
                              std::to_string(sink.values.size()) + " pixels");
    return Status::success();
}

// Puts a channel's row into the bitmap: grey goes to red, green and blue.
void storeChannel(const Layout& l, int channel, const std::uint8_t* values, std::uint32_t* dst)
{
    const bool grey = l.channels <= 2;
    int shift = 0;
    if (grey)
        shift = channel == 0 ? -1 : 24;
    else
        shift = channel == 0 ? 16 : channel == 1 ? 8 : channel == 2 ? 0 : 24;
    for (int x = 0; x < l.width; ++x) {
        const std::uint32_t v = values[x];
        if (shift < 0)
            dst[x] = (dst[x] & 0xFF000000u) | (v << 16) | (v << 8) | v;
        else
            dst[x] = (dst[x] & ~(0xFFu << shift)) | (v << shift);
    }
}

int sourceDepth(const Layout& l) { return l.channels == 1 ? 8 : l.channels == 3 ? 24 : 32; }

// Run-length coding of one 8-bit row (as decodeRow reads it), appended to out.
void encodeRow(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out)
{
    std::size_t i = 0;
    while (i < n) {
        // Literal values up to the start of a run of three or more.
        std::size_t start = i;
        while (i < n && i - start < kMaxRun && !(i + 2 < n && p[i] == p[i + 1] && p[i] == p[i + 2]))
            ++i;
        if (i > start) {
            out.push_back(std::uint8_t(0x80 | (i - start)));
            out.insert(out.end(), p + start, p + i);
            continue;
        }
        start = i;
        while (i < n && i - start < kMaxRun && p[i] == p[start])
            ++i;
        out.push_back(std::uint8_t(i - start));
        out.push_back(p[start]);
    }
    out.push_back(0);
}

}  // namespace

Result<Decoded> decodeSgi(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto layout = readLayout(file, context.limits);
    if (!layout)
        return layout.error();
    const Layout& l = *layout;
    const std::uint64_t rows = std::uint64_t(l.height) * std::uint64_t(l.channels);
    const std::uint64_t rowBytes = std::uint64_t(l.width) * std::uint64_t(l.bpc);
    const std::uint64_t size = file.size();

    // Offset and length of every row (channel planes one after the other, each
    // bottom row first), checked before anything is allocated.
    std::vector<std::uint32_t> starts, lengths;
    if (l.storage == kVerbatim) {
        const std::uint64_t needed = kHeaderSize + rows * rowBytes;
        if (needed > size)
            return Error::corrupt("SGI pixel data truncated (" + std::to_string(size - kHeaderSize) + " of " +
                                  std::to_string(needed - kHeaderSize) + " bytes)");
    } else {
        const std::uint64_t tables = kHeaderSize + 8 * rows;
        if (tables > size)
            return Error::corrupt("SGI offset tables truncated");
        // The shortest row codes: full runs of 127 values, two words each.
        const std::uint64_t minRow = (std::uint64_t(l.width) + kMaxRun - 1) / kMaxRun * 2 * l.bpc;
        starts.resize(rows);
        lengths.resize(rows);
        for (std::uint64_t i = 0; i < rows; ++i) {
            starts[i] = be32(file.data() + kHeaderSize + 4 * i);
            lengths[i] = be32(file.data() + kHeaderSize + 4 * rows + 4 * i);
            if (starts[i] < kHeaderSize || std::uint64_t(starts[i]) + lengths[i] > size)
                return Error::corrupt("SGI row " + std::to_string(i) + " lies outside the file");
            if (lengths[i] < minRow)
                return Error::corrupt("SGI row " + std::to_string(i) + " too short for " +
                                      std::to_string(l.width) + " pixels");
        }
    }

    auto bitmap = Bitmap::filled(l.width, l.height, 0xFF000000u, context.limits);
    if (!bitmap)
        return bitmap.error();
    RowSink sink;
    sink.values.resize(std::size_t(l.width));
    for (int c = 0; c < l.channels; ++c) {
        for (int y = 0; y < l.height; ++y) {
            const std::size_t index = std::size_t(c) * l.height + y;
            if (l.storage == kVerbatim) {
                const std::uint8_t* src = file.data() + kHeaderSize + index * rowBytes;
                sink.count = 0;
                for (int x = 0; x < l.width; ++x)
                    sink.put(l.bpc == 1 ? src[x] : be16(src + 2 * x), l.bpc);
            } else {
                Status row = decodeRow(file.data() + starts[index], lengths[index], l.bpc, sink);
                if (!row)
                    return row.error();
            }
            storeChannel(l, c, sink.values.data(), bitmap->row(l.height - 1 - y));
        }
    }
    return Decoded{bitmap.take(), sourceDepth(l)};
}

Status encodeSgi(std::FILE* out, const SaveImage& image, const EncodeOptions&)
{
    const int w = image.width(), h = image.height();
    if (w > 0xFFFF || h > 0xFFFF)
        return Error::unsupported("picture too large for an SGI image (65535 pixels a side)");
    const int channels = image.depth() == 32 && image.hasAlpha() ? 4
                         : image.palettised() && image.isGrey() ? 1
                                                                : 3;
    const std::size_t rows = std::size_t(h) * channels;

    // Rows go out bottom first, each row's channels together; the tables give
    // every (channel, row) its place. A first pass over the rows measures them,
    // so the tables can be written before the data without holding it all.
    std::vector<std::uint8_t> rgba(4 * std::size_t(w)), plane(w), coded;
    auto codeRow = [&](int c) {
        for (int x = 0; x < w; ++x)
            plane[x] = rgba[4 * std::size_t(x) + c];
        coded.clear();
        encodeRow(plane.data(), plane.size(), coded);
    };
    std::vector<std::uint8_t> head(kHeaderSize + 8 * rows, 0);
    std::uint8_t* p = head.data();
    putBe16(p, kMagic);
    p[2] = kRunLength;
    p[3] = 1;
    putBe16(p + 4, channels == 1 ? 2 : 3);
    putBe16(p + 6, std::uint32_t(w));
    putBe16(p + 8, std::uint32_t(h));
    putBe16(p + 10, std::uint32_t(channels));
    putBe32(p + 12, 0);    // smallest value
    putBe32(p + 16, 255);  // largest value
    std::uint64_t offset = head.size();
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        image.rgbaRow(h - 1 - fileRow, rgba.data());
        for (int c = 0; c < channels; ++c) {
            codeRow(c);
            const std::size_t index = std::size_t(c) * h + fileRow;
            if (offset + coded.size() > 0xFFFFFFFFu)
                return Error::unsupported("picture too large for an SGI image");
            putBe32(p + kHeaderSize + 4 * index, std::uint32_t(offset));
            putBe32(p + kHeaderSize + 4 * rows + 4 * index, std::uint32_t(coded.size()));
            offset += coded.size();
        }
    }
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return Error::io("could not write the SGI image");
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        image.rgbaRow(h - 1 - fileRow, rgba.data());
        for (int c = 0; c < channels; ++c) {
            codeRow(c);
            if (std::fwrite(coded.data(), 1, coded.size(), out) != coded.size())
                return Error::io("could not write the SGI image");
        }
    }
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the SGI image");
    return Status::success();
}

}  // namespace vantelo::codecs
