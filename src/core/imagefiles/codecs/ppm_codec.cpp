// Portable bitmaps, greymaps and pixmaps (P1-P6, ASCII and binary, 8 and 16
// bits); written as binary P6, or P5 when every pixel is grey.
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantelo::codecs {
namespace {

// Turns portable bitmap, greymap and pixmap bytes into a 32-bit picture, and pictures back into
// binary P5 or P6. Decoding passes one cursor along: the header is parsed first and leaves the
// cursor at the pixel data, then the smallest possible data size is compared with what is left,
// and only then is the bitmap allocated and filled. That order matters because the binary pixel
// loops do no bounds checks of their own. Encoding streams one row at a time to the open file.
bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the text parts of a file: numbers, whitespace and comments (# to the
// end of the line). Every step moves forward, so a file of whitespace or of
// endless digits ends at the end of its bytes.
class Cursor {
public:
    // Keeps a pointer into the file's bytes without owning them, so they must outlive the cursor.
    explicit Cursor(std::span<const std::uint8_t> file) : m_d(file.data()), m_n(file.size()) {}

    std::size_t pos() const { return m_pos; }
    std::size_t remaining() const { return m_n - m_pos; }
    bool atEnd() const { return m_pos >= m_n; }
    // Neither peek() nor take() checks bounds; callers test atEnd() or remaining() first, which
    // also keeps remaining() from wrapping below zero.
    std::uint8_t peek() const { return m_d[m_pos]; }
    std::uint8_t take() { return m_d[m_pos++]; }
    const std::uint8_t* here() const { return m_d + m_pos; }

    // Stops on the line break, not past it: skipSpace() then eats it as whitespace, and
    // readHeader() takes it as the single separator before binary data.
    void skipComment()
    {
        while (m_pos < m_n && m_d[m_pos] != '\n' && m_d[m_pos] != '\r')
            ++m_pos;
    }
    void skipSpace()
    {
        while (m_pos < m_n) {
            if (isSpace(m_d[m_pos]))
                ++m_pos;
            else if (m_d[m_pos] == '#')
                skipComment();
            else
                break;
        }
    }
    // A decimal number after optional whitespace; values above `cap` read as
    // cap + 1. False when no digit follows.
    bool number(std::uint64_t cap, std::uint64_t& value)
    {
        skipSpace();
        if (atEnd() || !isDigit(peek()))
            return false;
        value = 0;
        while (m_pos < m_n && isDigit(m_d[m_pos])) {
            value = value * 10 + (m_d[m_pos++] - '0');
            // Clamping at every digit keeps the product far from 64-bit overflow however many
            // digits follow. With cap 255, "3000" goes 3, 30, 300 becomes 256, then 2560 becomes
            // 256 again, so the caller still sees a value above the cap.
            if (value > cap)
                value = cap + 1;
        }
        return true;
    }

private:
    const std::uint8_t* m_d;
    std::size_t m_n;
    std::size_t m_pos = 0;
};

struct Layout {
    int type = 0;  // 1..6 of P1..P6
    int width = 0;
    int height = 0;
    std::uint32_t maxval = 1;
    int samples = 1;  // values a pixel
    bool binary = false;
};

Result<Layout> readHeader(Cursor& in, const Limits& limits)
{
    // The length test covers both this take() and the one for the type digit.
    if (in.remaining() < 2 || in.take() != 'P')
        return Error::corrupt("not a portable pixmap (no P1-P6 signature)");
    const std::uint8_t t = in.take();
    if (t == '7')
        return Error::unsupported("portable arbitrary map (P7)");
    if (t < '1' || t > '6')
        return Error::corrupt("not a portable pixmap (no P1-P6 signature)");
    Layout l;
    l.type = t - '0';
    l.binary = l.type >= 4;
    l.samples = (l.type == 3 || l.type == 6) ? 3 : 1;
    const bool bitmap = l.type == 1 || l.type == 4;
    // Something must separate the signature from the width, so "P65 4" is refused rather than read
    // as P6 with width 5.
    if (!in.atEnd() && !isSpace(in.peek()) && in.peek() != '#')
        return Error::corrupt("not a portable pixmap (no P1-P6 signature)");

    constexpr std::uint64_t kMaxSide = 0x7FFFFFFF;
    std::uint64_t width = 0, height = 0, maxval = 1;
    if (!in.number(kMaxSide, width) || !in.number(kMaxSide, height))
        return Error::corrupt("pixmap header without its width and height");
    // Bitmaps have no largest value in their header; theirs stays 1.
    if (!bitmap && !in.number(65535, maxval))
        return Error::corrupt("pixmap header without its largest value");
    // A clamped side has lost its real digits, hence "huge" in the message instead of a number.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return Error::corrupt("pixmap size " + (width > kMaxSide ? std::string("huge") : std::to_string(width)) +
                              "x" + (height > kMaxSide ? std::string("huge") : std::to_string(height)));
    if (maxval == 0 || maxval > 65535)
        return Error::corrupt("pixmap largest value out of 1..65535");
    if (Status size = checkPictureSize(std::int64_t(width), std::int64_t(height), limits); !size)
        return size.error();
    l.width = int(width);
    l.height = int(height);
    l.maxval = std::uint32_t(maxval);

    // Binary data starts after one whitespace character (a comment there ends
    // with the line break that counts as it).
    if (l.binary) {
        if (!in.atEnd() && in.peek() == '#')
            in.skipComment();
        if (in.atEnd())
            return Error::corrupt("pixmap pixel data truncated (no data)");
        // Exactly one byte is consumed, since the next one may be a pixel whose value happens to
        // equal a whitespace character.
        if (!isSpace(in.take()))
            return Error::corrupt("pixmap header not followed by whitespace");
    }
    return l;
}

// The fewest bytes that can hold the pixels: binary data exactly; ASCII one
// character for each bitmap pixel, a digit and a separator for each sample.
std::uint64_t leastBytes(const Layout& l)
{
    const std::uint64_t w = std::uint64_t(l.width), h = std::uint64_t(l.height);
    switch (l.type) {
    case 1:
        // Digits of an ASCII bitmap may stand without separators, so one byte per pixel can be
        // enough.
        return w * h;
    case 4:
        // Each row is padded to whole bytes: 10 pixels take 2 bytes, so 3 such rows take 6.
        return (w + 7) / 8 * h;
    case 2:
    case 3:
        // The last sample needs no separator: a 2x1 P3 has 6 samples and needs at least 11
        // characters.
        return 2 * w * h * l.samples - 1;
    default:
        return w * h * l.samples * (l.maxval > 255 ? 2 : 1);
    }
}

// Describes the source format, not the decoded bitmap; 16-bit samples still count as 8 per channel
// because they are reduced to that.
int sourceDepth(const Layout& l) { return l.type == 1 || l.type == 4 ? 1 : l.samples == 1 ? 8 : 24; }

Status decodePixels(const Layout& l, Cursor& in, Bitmap& out)
{
    const std::uint32_t white = argb(255, 255, 255, 255), black = argb(255, 0, 0, 0);
    if (l.type == 4) {
        const std::size_t stride = (std::size_t(l.width) + 7) / 8;
        for (int y = 0; y < l.height; ++y) {
            const std::uint8_t* src = in.here() + stride * std::size_t(y);
            std::uint32_t* dst = out.row(y);
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
            // Padding bits at the end of a row are never looked at.
            for (int x = 0; x < l.width; ++x)
                dst[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? black : white;
        }
        return Status::success();
    }
    if (l.type == 1) {
        for (int y = 0; y < l.height; ++y) {
            std::uint32_t* dst = out.row(y);
            for (int x = 0; x < l.width; ++x) {
                // number() would swallow "0110" as one value; here it must give four pixels, so
                // characters are taken singly.
                in.skipSpace();
                // The size check beforehand is only a lower bound for ASCII data, as whitespace
                // and comments use up bytes too.
                if (in.atEnd())
                    return Error::corrupt("pixmap pixel data truncated");
                const std::uint8_t c = in.take();
                if (c != '0' && c != '1')
                    return Error::corrupt("bitmap pixel that is neither 0 nor 1");
                dst[x] = c == '1' ? black : white;
            }
        }
        return Status::success();
    }

    // Samples above the largest value count as it; all come down to 8 bits with rounding.
    std::vector<std::uint8_t> scale(l.maxval + 1);
    // Adding half the divisor rounds to nearest: with a largest value of 15, sample 7 gives (1785
    // + 7) / 15 = 119. The largest product, 65535 * 255, fits 32 bits.
    for (std::uint32_t v = 0; v <= l.maxval; ++v)
        scale[v] = std::uint8_t((v * 255 + l.maxval / 2) / l.maxval);
    const bool wide = l.maxval > 255;
    // Binary samples are read through this fixed pointer and the offset below; the cursor itself
    // moves only for ASCII.
    const std::uint8_t* bin = in.here();
    std::size_t at = 0;
    auto sample = [&](std::uint32_t& v) -> bool {
        if (l.binary) {
            v = wide ? be16(bin + at) : bin[at];
            at += wide ? 2 : 1;
        } else {
            std::uint64_t n = 0;
            if (!in.number(l.maxval, n))
                return false;
            v = std::uint32_t(n);
        }
        // The table has maxval + 1 entries, so the clamp must come before the lookup. It also
        // catches the cap + 1 that number() returns for larger values.
        if (v > l.maxval)
            v = l.maxval;
        v = scale[v];
        return true;
    };
    for (int y = 0; y < l.height; ++y) {
        std::uint32_t* dst = out.row(y);
        for (int x = 0; x < l.width; ++x) {
            std::uint32_t s[3];
            for (int k = 0; k < l.samples; ++k)
                if (!sample(s[k]))
                    return Error::corrupt(in.atEnd() ? "pixmap pixel data truncated" : "pixmap sample is not a number");
            dst[x] = l.samples == 3 ? argb(255, s[0], s[1], s[2]) : argb(255, s[0], s[0], s[0]);
        }
    }
    return Status::success();
}

}  // namespace

Result<Decoded> decodePpm(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    Cursor in(file);
    auto layout = readHeader(in, context.limits);
    if (!layout)
        return layout.error();
    const Layout& l = *layout;
    const std::uint64_t needed = leastBytes(l);
    // Refusing here means a tiny file that claims a huge picture costs no bitmap allocation.
    if (needed > in.remaining())
        return Error::corrupt("pixmap pixel data truncated (" + std::to_string(in.remaining()) + " bytes for " +
                              std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels)");
    auto bitmap = Bitmap::create(l.width, l.height, context.limits);
    if (!bitmap)
        return bitmap.error();
    Status done = decodePixels(l, in, *bitmap);
    if (!done)
        return done.error();
    return Decoded{bitmap.take(), sourceDepth(l)};
}

Status encodePpm(std::FILE* out, const SaveImage& image, const EncodeOptions&)
{
    const int w = image.width(), h = image.height();
    const bool grey = image.isGrey();
    const std::string head =
        std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return Error::io("could not write the pixmap file");
    std::vector<std::uint8_t> rgb(3 * std::size_t(w));
    for (int y = 0; y < h; ++y) {
        image.rgbRow(y, rgb.data());
        std::size_t bytes = rgb.size();
        if (grey) {
            // Packs the row in place, keeping the first of each three samples. Going upwards is
            // required: the write at x never passes the read at 3x, so no sample is overwritten
            // before it is read.
            for (int x = 0; x < w; ++x)
                rgb[x] = rgb[3 * std::size_t(x)];
            bytes = std::size_t(w);
        }
        if (std::fwrite(rgb.data(), 1, bytes, out) != bytes)
            return Error::io("could not write the pixmap file");
    }
    // Buffered writes can fail as late as the flush, so success is reported only after it. The
    // file stays open for the caller.
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the pixmap file");
    return Status::success();
}

}  // namespace vantelo::codecs
