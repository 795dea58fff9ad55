// Photoshop (PSD) files: the merged composite picture of bitmap, greyscale,
// duotone, indexed, RGB and CMYK documents at 1, 8 and 16 bits per channel,
// raw or PackBits; written as 8-bit RGB or RGBA with PackBits rows.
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

constexpr std::size_t kHeaderSize = 26;
// Photoshop's own limit for a PSD (the large document format goes further).
constexpr std::uint32_t kMaxSide = 30000;
constexpr int kMaxChannels = 56;

// Colour modes of the header.
constexpr int kModeBitmap = 0;
constexpr int kModeGrey = 1;
constexpr int kModeIndexed = 2;
constexpr int kModeRgb = 3;
constexpr int kModeCmyk = 4;
constexpr int kModeDuotone = 8;

constexpr int kRaw = 0;
constexpr int kPackBits = 1;

// A bounds-checked cursor over the file.
struct Reader {
    std::span<const std::uint8_t> file;
    std::size_t pos = 0;

    std::size_t left() const { return file.size() - pos; }
    const std::uint8_t* here() const { return file.data() + pos; }
};

// What the header and the sections before the pixels say, checked against the file.
struct Layout {
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 0;  // bits per channel
    int mode = 0;
    int colourChannels = 0;
    bool alpha = false;  // channel colourChannels is the merged transparency
    std::array<std::uint32_t, 256> palette{};
    int compression = kRaw;
    std::size_t dataOffset = 0;  // first byte after the compression field
};

std::string sizeText(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// A section that starts with its 32-bit length: returns its bytes and moves past it.
Result<std::span<const std::uint8_t>> section(Reader& r, const char* name)
{
    if (r.left() < 4)
        return Error::corrupt(std::string(name) + " length missing");
    const std::uint32_t length = be32(r.here());
    r.pos += 4;
    if (length > r.left())
        return Error::corrupt(std::string(name) + " of " + std::to_string(length) + " bytes runs past the end");
    std::span<const std::uint8_t> bytes = r.file.subspan(r.pos, length);
    r.pos += length;
    return bytes;
}

Result<Layout> readLayout(std::span<const std::uint8_t> file, const Limits& limits)
{
    if (file.size() < 4 || std::memcmp(file.data(), "8BPS", 4) != 0)
        return Error::corrupt("not a Photoshop file (no 8BPS signature)");
    if (file.size() < kHeaderSize)
        return Error::corrupt("Photoshop header truncated");
    const std::uint8_t* d = file.data();
    const int version = be16(d + 4);
    if (version == 2)
        return Error::unsupported("Photoshop large document (PSB)");
    if (version != 1)
        return Error::corrupt("Photoshop file version " + std::to_string(version));

    Layout l;
    l.channels = be16(d + 12);
    const std::uint32_t height = be32(d + 14);
    const std::uint32_t width = be32(d + 18);
    l.depth = be16(d + 22);
    l.mode = be16(d + 24);
    if (l.channels < 1 || l.channels > kMaxChannels)
        return Error::corrupt(std::to_string(l.channels) + " channels");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return Error::corrupt("picture size " + sizeText(width, height));
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    l.width = int(width);
    l.height = int(height);

    switch (l.mode) {
    case kModeBitmap:
        if (l.depth != 1)
            return Error::corrupt("bitmap mode with " + std::to_string(l.depth) + " bits per channel");
        l.colourChannels = 1;
        break;
    case kModeGrey:
    case kModeDuotone:
    case kModeIndexed:
        l.colourChannels = 1;
        break;
    case kModeRgb:
        l.colourChannels = 3;
        break;
    case kModeCmyk:
        l.colourChannels = 4;
        break;
    default:
        return Error::unsupported("Photoshop colour mode " + std::to_string(l.mode));
    }
    if (l.mode != kModeBitmap && l.depth != 8 && l.depth != 16)
        return Error::unsupported(std::to_string(l.depth) + " bits per channel");
    if (l.mode == kModeIndexed && l.depth != 8)
        return Error::corrupt("indexed colour with " + std::to_string(l.depth) + " bits per channel");
    if (l.channels < l.colourChannels)
        return Error::corrupt(std::to_string(l.channels) + " channels for colour mode " + std::to_string(l.mode));

    Reader r{file, kHeaderSize};
    auto colourData = section(r, "colour mode data");
    if (!colourData)
        return colourData.error();
    if (l.mode == kModeIndexed) {
        // 256 reds, then 256 greens, then 256 blues.
        if (colourData->size() < 768)
            return Error::corrupt("indexed colour without its 768-byte palette");
        const std::uint8_t* p = colourData->data();
        for (int i = 0; i < 256; ++i)
            l.palette[i] = argb(255, p[i], p[256 + i], p[512 + i]);
    }
    auto resources = section(r, "image resources");
    if (!resources)
        return resources.error();
    auto layers = section(r, "layer and mask section");
    if (!layers)
        return layers.error();
    // A negative layer count says the first extra channel holds the merged
    // picture's transparency; other extra channels are selections and spot
    // colours, which the composite ignores. Colours are taken as stored: some
    // writers mat partly transparent composite pixels against white, others
    // (this one included) do not, and nothing in the file tells which.
    if (layers->size() >= 6) {
        const std::uint32_t layerInfoLength = be32(layers->data());
        if (layerInfoLength > layers->size() - 4)
            return Error::corrupt("layer info runs past its section");
        if (layerInfoLength >= 2) {
            const std::int16_t count = std::int16_t(be16(layers->data() + 4));
            l.alpha = count < 0 && l.channels > l.colourChannels;
        }
    }

    if (r.left() < 2)
        return Error::corrupt("image data missing");
    l.compression = be16(r.here());
    r.pos += 2;
    if (l.compression == 2 || l.compression == 3)
        return Error::unsupported("zip-compressed Photoshop image data");
    if (l.compression != kRaw && l.compression != kPackBits)
        return Error::corrupt("image data compression " + std::to_string(l.compression));
    l.dataOffset = r.pos;
    return l;
}

int channelsRead(const Layout& l) { return l.colourChannels + (l.alpha ? 1 : 0); }
std::size_t rowBytes(const Layout& l) { return (std::size_t(l.width) * std::size_t(l.depth) + 7) / 8; }

// Where each row of each channel read starts, and how long it is in the file.
struct Rows {
    std::vector<std::size_t> offset;  // channel * height + row
    std::vector<std::size_t> length;
};

// Raw channels: every row of every channel read must be there.
Result<Rows> rawRows(const Layout& l, std::size_t fileSize)
{
    const std::size_t n = std::size_t(channelsRead(l)) * std::size_t(l.height);
    const std::uint64_t needed = std::uint64_t(n) * rowBytes(l);
    const std::uint64_t present = fileSize - l.dataOffset;
    if (needed > present)
        return Error::corrupt("image data truncated (" + std::to_string(present) + " of " +
                              std::to_string(needed) + " bytes)");
    Rows rows;
    rows.offset.resize(n);
    rows.length.assign(n, rowBytes(l));
    for (std::size_t i = 0; i < n; ++i)
        rows.offset[i] = l.dataOffset + i * rowBytes(l);
    return rows;
}

// PackBits channels: a table of 16-bit byte counts, one per row of every
// channel in the file, then the rows. A run of two bytes makes at most 128, so
// each row needs at least 2 bytes per 128 bytes it unpacks to.
Result<Rows> packBitsRows(const Layout& l, std::span<const std::uint8_t> file)
{
    const std::size_t tableEntries = std::size_t(l.channels) * std::size_t(l.height);
    const std::size_t present = file.size() - l.dataOffset;
    if (tableEntries * 2 > present)
        return Error::corrupt("row byte-count table truncated");
    const std::size_t n = std::size_t(channelsRead(l)) * std::size_t(l.height);
    const std::size_t minRow = (rowBytes(l) + 127) / 128 * 2;
    Rows rows;
    rows.offset.resize(n);
    rows.length.resize(n);
    const std::uint8_t* table = file.data() + l.dataOffset;
    std::size_t at = l.dataOffset + tableEntries * 2;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t count = be16(table + 2 * i);
        if (count < minRow)
            return Error::corrupt("row of " + std::to_string(count) + " bytes cannot hold " +
                                  std::to_string(rowBytes(l)) + " bytes of pixels");
        if (count > file.size() - at)
            return Error::corrupt("image data truncated (row " + std::to_string(i) + " runs past the end)");
        rows.offset[i] = at;
        rows.length[i] = count;
        at += count;
    }
    return rows;
}

// Unpacks one PackBits row into exactly out.size() bytes: -n (1..127) repeats
// the next byte n + 1 times, n (0..127) copies n + 1 bytes, -128 does nothing.
// Runs may not cross the end of the row; bytes left after a full row are ignored.
Status unpackRow(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    std::size_t i = 0, o = 0;
    while (o < out.size()) {
        if (i >= in.size())
            return Error::corrupt("packed row ends after " + std::to_string(o) + " of " +
                                  std::to_string(out.size()) + " bytes");
        const int n = std::int8_t(in[i++]);
        if (n == -128)
            continue;
        const std::size_t count = n < 0 ? std::size_t(1 - n) : std::size_t(n + 1);
        if (count > out.size() - o)
            return Error::corrupt("packed run crosses the end of its row");
        if (n < 0) {
            if (i >= in.size())
                return Error::corrupt("packed run truncated");
            std::memset(out.data() + o, in[i++], count);
        } else {
            if (count > in.size() - i)
                return Error::corrupt("packed literal run truncated");
            std::memcpy(out.data() + o, in.data() + i, count);
            i += count;
        }
        o += count;
    }
    return Status::success();
}

// 16-bit big-endian samples to 8 bits, rounded.
std::uint8_t to8(const std::uint8_t* p) { return std::uint8_t((std::uint32_t(be16(p)) * 255 + 32767) / 65535); }

// Stores one channel row into byte `lane` of each pixel word (0 blue .. 3 alpha).
void storeLane(const Layout& l, const std::uint8_t* src, std::uint32_t* dst, int lane)
{
    const int shift = lane * 8;
    const std::uint32_t keep = ~(0xFFu << shift);
    for (int x = 0; x < l.width; ++x) {
        std::uint32_t v;
        if (l.depth == 1)
            v = (src[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
        else if (l.depth == 16)
            v = to8(src + 2 * x);
        else
            v = src[x];
        dst[x] = (dst[x] & keep) | (v << shift);
    }
}

// Byte lane each colour channel goes to before the colour model is applied.
int laneOf(const Layout& l, int channel)
{
    if (channel == l.colourChannels)
        return 3;  // alpha
    switch (l.mode) {
    case kModeRgb:
        return 2 - channel;  // R, G, B into bytes 2, 1, 0
    case kModeCmyk:
        return channel == 3 ? 3 : 2 - channel;  // black parks in the alpha byte
    default:
        return 0;  // single channel: grey level or palette index
    }
}

// Turns the stored lanes into colours once every colour channel is in.
void applyColourModel(const Layout& l, Bitmap& out)
{
    for (int y = 0; y < l.height; ++y) {
        std::uint32_t* row = out.row(y);
        for (int x = 0; x < l.width; ++x) {
            const std::uint32_t p = row[x];
            switch (l.mode) {
            case kModeRgb:
                row[x] = p | 0xFF000000u;
                break;
            case kModeIndexed:
                row[x] = l.palette[blueOf(p)];
                break;
            case kModeCmyk: {
                // Stored inverted (255 = no ink): red = (1 - C)(1 - K) and so on.
                const std::uint32_t k = alphaOf(p);
                auto mix = [k](std::uint32_t v) { return (v * k + 127) / 255; };
                row[x] = argb(255, mix(redOf(p)), mix(greenOf(p)), mix(blueOf(p)));
                break;
            }
            default: {
                const std::uint32_t v = blueOf(p);
                row[x] = argb(255, v, v, v);
                break;
            }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Writing

// PackBits for one row: runs of three or more equal bytes repeat, the rest
// goes out in literal runs of up to 128 bytes. Appends to out.
void packRow(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out)
{
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i])
            ++run;
        if (run >= 3) {
            out.push_back(std::uint8_t(1 - int(run)));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // A literal run ends where a repeat of three begins.
        std::size_t lit = 0;
        while (i + lit < n && lit < 128) {
            if (i + lit + 2 < n && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2])
                break;
            ++lit;
        }
        out.push_back(std::uint8_t(lit - 1));
        out.insert(out.end(), in + i, in + i + lit);
        i += lit;
    }
}

// Writes the picture's channels one after another, each row packed; rows are
// read from the image again for every channel, so nothing larger than a row is
// held. With counts, the row byte-count table goes first.
class ChannelWriter {
public:
    ChannelWriter(const SaveImage& image, int channels)
        : m_image(image), m_channels(channels), m_rgba(std::size_t(image.width()) * 4),
          m_plane(std::size_t(image.width()))
    {
    }

    // The packed length of every row of every channel (channel * height + row).
    std::vector<std::uint16_t> rowLengths()
    {
        std::vector<std::uint16_t> lengths;
        lengths.reserve(std::size_t(m_channels) * std::size_t(m_image.height()));
        for (int c = 0; c < m_channels; ++c)
            for (int y = 0; y < m_image.height(); ++y)
                lengths.push_back(std::uint16_t(packed(c, y).size()));
        return lengths;
    }

    // Channels first..last - 1: their slice of the byte-count table, then their rows.
    bool write(std::FILE* out, const std::vector<std::uint16_t>& lengths, int first, int last)
    {
        std::vector<std::uint8_t> table;
        for (int c = first; c < last; ++c)
            for (int y = 0; y < m_image.height(); ++y)
                appendBe16(table, lengths[std::size_t(c) * std::size_t(m_image.height()) + std::size_t(y)]);
        if (std::fwrite(table.data(), 1, table.size(), out) != table.size())
            return false;
        for (int c = first; c < last; ++c)
            for (int y = 0; y < m_image.height(); ++y) {
                const std::vector<std::uint8_t>& bytes = packed(c, y);
                if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
                    return false;
            }
        return true;
    }

private:
    const std::vector<std::uint8_t>& packed(int channel, int y)
    {
        if (y != m_row) {
            m_image.rgbaRow(y, m_rgba.data());
            m_row = y;
        }
        for (std::size_t x = 0; x < m_plane.size(); ++x)
            m_plane[x] = m_rgba[4 * x + std::size_t(channel)];
        m_packed.clear();
        packRow(m_plane.data(), m_plane.size(), m_packed);
        return m_packed;
    }

    const SaveImage& m_image;
    int m_channels;
    int m_row = -1;
    std::vector<std::uint8_t> m_rgba;
    std::vector<std::uint8_t> m_plane;
    std::vector<std::uint8_t> m_packed;
};

int sourceDepth(const Layout& l)
{
    if (l.alpha)
        return 32;
    if (l.mode == kModeBitmap)
        return 1;
    return l.colourChannels == 1 ? 8 : 24;
}

}  // namespace

Result<Decoded> decodePsd(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto layout = readLayout(file, context.limits);
    if (!layout)
        return layout.error();
    const Layout& l = *layout;
    auto rows = l.compression == kRaw ? rawRows(l, file.size()) : packBitsRows(l, file);
    if (!rows)
        return rows.error();

    auto bitmap = Bitmap::filled(l.width, l.height, 0, context.limits);
    if (!bitmap)
        return bitmap.error();
    std::vector<std::uint8_t> line(rowBytes(l));
    for (int c = 0; c < channelsRead(l); ++c) {
        if (c == l.colourChannels)
            applyColourModel(l, *bitmap);  // before alpha takes its byte
        const int lane = laneOf(l, c);
        for (int y = 0; y < l.height; ++y) {
            const std::size_t i = std::size_t(c) * std::size_t(l.height) + std::size_t(y);
            const std::uint8_t* src = file.data() + rows->offset[i];
            if (l.compression == kPackBits) {
                Status unpacked = unpackRow(file.subspan(rows->offset[i], rows->length[i]), line);
                if (!unpacked)
                    return Error{unpacked.error().message + " (channel " + std::to_string(c) + ", row " +
                                     std::to_string(y) + ")",
                                 unpacked.error().kind};
                src = line.data();
            }
            storeLane(l, src, bitmap->row(y), lane);
        }
    }
    if (!l.alpha)
        applyColourModel(l, *bitmap);
    return Decoded{bitmap.take(), sourceDepth(l)};
}

// The file, RGBA case:
//   header | colour mode data (empty) | image resources (empty)
//   | layer and mask section: one layer holding the picture, count -1
//   | merged picture: R, G, B, A planes
// Other programs take a fourth channel as transparency when the layer count is
// negative; the single layer is there because readers that go by the layers
// (and not by the merged picture) then see the same pixels. Composite colours
// are stored as they are, not matted against white, so the picture comes back
// unchanged wherever its alpha is.
Status encodePsd(std::FILE* out, const SaveImage& image, const EncodeOptions&)
{
    const int w = image.width(), h = image.height();
    if (w < 1 || h < 1 || std::uint32_t(w) > kMaxSide || std::uint32_t(h) > kMaxSide)
        return Error::unsupported("a Photoshop file holds at most " + std::to_string(kMaxSide) + " pixels a side");
    const bool alpha = image.depth() == 32 && image.hasAlpha();
    const int channels = alpha ? 4 : 3;

    ChannelWriter writer(image, channels);
    const std::vector<std::uint16_t> lengths = writer.rowLengths();

    std::vector<std::uint8_t> head;
    head.insert(head.end(), {'8', 'B', 'P', 'S'});
    appendBe16(head, 1);
    head.insert(head.end(), 6, 0);
    appendBe16(head, std::uint32_t(channels));
    appendBe32(head, std::uint32_t(h));
    appendBe32(head, std::uint32_t(w));
    appendBe16(head, 8);
    appendBe16(head, kModeRgb);
    appendBe32(head, 0);  // colour mode data
    appendBe32(head, 0);  // image resources

    std::uint64_t layerInfo = 0;
    bool padLayerInfo = false;
    if (!alpha) {
        appendBe32(head, 0);  // no layer and mask section
    } else {
        // The layer record, then the layer's channel data: per channel a
        // compression field, its byte-count table and its rows.
        constexpr std::uint64_t kRecordSize = 16 + 2 + 4 * 6 + 4 + 4 + 4 + 4 + 12;
        std::uint64_t channelBytes[4];
        layerInfo = 2 + kRecordSize;
        for (int c = 0; c < 4; ++c) {
            channelBytes[c] = 2 + 2 * std::uint64_t(h);
            for (int y = 0; y < h; ++y)
                channelBytes[c] += lengths[std::size_t(c) * std::size_t(h) + std::size_t(y)];
            layerInfo += channelBytes[c];
        }
        padLayerInfo = layerInfo & 1;  // the layer info has an even length
        layerInfo += padLayerInfo;
        const std::uint64_t section = 4 + layerInfo + 4;
        if (section > 0xFFFFFFFFu)
            return Error::unsupported("picture too large for a Photoshop file");
        appendBe32(head, std::uint32_t(section));
        appendBe32(head, std::uint32_t(layerInfo));
        appendBe16(head, 0xFFFF);  // -1: one layer, and the merged picture has transparency
        appendBe32(head, 0);       // top, left, bottom, right
        appendBe32(head, 0);
        appendBe32(head, std::uint32_t(h));
        appendBe32(head, std::uint32_t(w));
        appendBe16(head, 4);
        const std::uint16_t ids[4] = {0, 1, 2, 0xFFFF};  // R, G, B, transparency
        for (int c = 0; c < 4; ++c) {
            appendBe16(head, ids[c]);
            appendBe32(head, std::uint32_t(channelBytes[c]));
        }
        head.insert(head.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm'});
        head.insert(head.end(), {255, 0, 0, 0});  // opacity, clipping, flags, filler
        appendBe32(head, 12);                          // extra data:
        appendBe32(head, 0);                           //   no layer mask
        appendBe32(head, 0);                           //   no blending ranges
        head.insert(head.end(), {2, 'L', '1', 0}); //   name, padded to 4 bytes
    }
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return Error::io("could not write the Photoshop file");

    if (alpha) {
        std::vector<std::uint8_t> field;
        for (int c = 0; c < 4; ++c) {
            field.clear();
            appendBe16(field, kPackBits);
            if (std::fwrite(field.data(), 1, 2, out) != 2 || !writer.write(out, lengths, c, c + 1))
                return Error::io("could not write the Photoshop file");
        }
        field.clear();
        if (padLayerInfo)
            field.push_back(0);
        appendBe32(field, 0);  // global layer mask info
        if (std::fwrite(field.data(), 1, field.size(), out) != field.size())
            return Error::io("could not write the Photoshop file");
    }

    std::vector<std::uint8_t> compression;
    appendBe16(compression, kPackBits);
    if (std::fwrite(compression.data(), 1, 2, out) != 2 || !writer.write(out, lengths, 0, channels))
        return Error::io("could not write the Photoshop file");
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the Photoshop file");
    return Status::success();
}

}  // namespace vantelo::codecs
