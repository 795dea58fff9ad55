// DDS reading and writing: round trips at every save depth, files from other
// tools, hand-made surfaces of each pixel layout and block format, broken files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using test::firstDifference;
using test::reducedPicture;
using Bytes = std::vector<std::uint8_t>;

// Fixes the codec and leaves the limits at their defaults, so the tests below only supply bytes.
Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeDds, bytes); }

// Reads four bytes, low byte first, without a bounds check: at + 3 must lie inside the buffer. The
// top byte is widened before its shift because a value of 0x80 or more shifted by 24 does not fit
// an int.
std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Passes the whole value on and relies on put16 to keep only its low 16 bits. 0x20000 is stored as
// 00 00 02 00.
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v);
    put16(b, v >> 16);
}

// ---------------------------------------------------------------------------
// Round trips: every depth comes back as the reduced picture, written as
// 32-bit BGRA with alpha.

struct DdsWrite {
    int depth;
    int width;
    int height;
    bool alpha;  // 32 bits: alpha varying by position, down to 0
};

// Also supplies the test names, such as "24bit_1x7", so it may write only letters, digits and
// underscores. The "_alpha" ending keeps the two 32-bit 17 x 5 rows apart, as GoogleTest does not
// accept duplicate names.
std::ostream& operator<<(std::ostream& os, const DdsWrite& w)
{
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "");
}

class DdsRoundTrip : public testing::TestWithParam<DdsWrite> {};

TEST_P(DdsRoundTrip, DecodesToTheReducedPicture)
{
    const DdsWrite& p = GetParam();
    Bitmap src = test::makePositional(p.width, p.height);
    // Alpha starts at 0 in the corner and reaches 16 * 15 + 4 = 244 in a 17 x 5 picture, so it
    // never spills out of its byte.
    if (p.alpha)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                src.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) | (std::uint32_t(x * 15 + y) << 24));
    // Loss from the lower depth happens here, before the encoder runs. The expected picture is
    // therefore taken from this image and not from the source, and the comparison can demand an
    // exact match.
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image) << image.error().message;

    const Bytes bytes = test::encodeToBytes(encodeDds, *image);
    // A 17 x 5 picture takes 128 + 340 = 468 bytes whatever depth it was prepared at. This has to
    // be an ASSERT: the header reads below have no bounds check of their own.
    ASSERT_EQ(bytes.size(), 128u + 4u * p.width * p.height);
    EXPECT_EQ(le32(bytes, 0), 0x20534444u) << "DDS signature";
    EXPECT_EQ(le32(bytes, 4), 124u) << "header size";
    EXPECT_EQ(le32(bytes, 8), 0x100Fu) << "caps, height, width, pitch, pixel format";
    EXPECT_EQ(le32(bytes, 12), std::uint32_t(p.height));
    EXPECT_EQ(le32(bytes, 16), std::uint32_t(p.width));
    EXPECT_EQ(le32(bytes, 20), std::uint32_t(p.width * 4)) << "pitch";
    EXPECT_EQ(le32(bytes, 80), 0x41u) << "RGB with alpha pixels";
    // The bit count and then the red, green, blue and alpha masks. Read as little-endian pixels
    // they put blue in the first byte and alpha in the last.
    EXPECT_EQ(le32(bytes, 88), 32u);
    EXPECT_EQ(le32(bytes, 92), 0x00FF0000u);
    EXPECT_EQ(le32(bytes, 96), 0x0000FF00u);
    EXPECT_EQ(le32(bytes, 100), 0x000000FFu);
    EXPECT_EQ(le32(bytes, 104), 0xFF000000u);

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // Holds for every row, including the 1-bit one, because the writer stores four bytes per pixel
    // at each depth.
    EXPECT_EQ(back->bitDepth, 32);
    const Bitmap expected = reducedPicture(*image);
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
    if (!p.alpha) {
        for (std::size_t i = 0; i < back->bitmap.pixelCount(); ++i)
            ASSERT_EQ(alphaOf(back->bitmap.data()[i]), 255u) << "pixel " << i;
    }
}

// Covers each save depth at an odd width, plus pictures one pixel wide. The 1 x 1 row with alpha
// holds a single pixel whose alpha is 0.
INSTANTIATE_TEST_SUITE_P(EveryDepth, DdsRoundTrip,
                         testing::Values(DdsWrite{1, 17, 5, false}, DdsWrite{4, 17, 5, false},
                                         DdsWrite{8, 17, 5, false}, DdsWrite{15, 17, 5, false},
                                         DdsWrite{16, 17, 5, false}, DdsWrite{24, 17, 5, false},
                                         DdsWrite{24, 1, 7, false}, DdsWrite{32, 17, 5, true},
                                         DdsWrite{32, 17, 5, false}, DdsWrite{32, 1, 1, true}),
                         [](const auto& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

// ---------------------------------------------------------------------------
// Files written by ImageMagick and Pillow (tests/fixtures/dds/README.txt),
// compared with a PNG of the same picture.

struct DdsFixture {
    const char* file;
    const char* reference;  // PNG
    // The depth the decoder should report, which differs between the block formats here: 24 for
    // the DXT1 file and 32 for the DXT5 one.
    int depth;
    int maxDiff;  // block formats: decoders may round the interpolated colours differently
};

std::ostream& operator<<(std::ostream& os, const DdsFixture& f) { return os << f.file; }

class DdsFixtures : public testing::TestWithParam<DdsFixture> {};

TEST_P(DdsFixtures, MatchesTheReference)
{
    const DdsFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("dds/") + f.file);
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
    const Bytes png = test::fixtureBytes(std::string("dds/") + f.reference);
    auto reference = decodePng(png, DecodeContext{});
    ASSERT_TRUE(reference) << reference.error().message;

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, f.depth);
    const Bitmap& expected = reference->bitmap;
    // Both sizes are settled before the pixels are compared, so a wrong size is reported as such.
    ASSERT_EQ(back->bitmap.width(), expected.width());
    ASSERT_EQ(back->bitmap.height(), expected.height());
    EXPECT_LE(maxDifference(expected, back->bitmap), f.maxDiff) << firstDifference(expected, back->bitmap);
}

// The uncompressed files must match their source picture exactly. The block-compressed ones have
// lost detail, so each is compared with a reference PNG of its own and may differ by 1.
INSTANTIATE_TEST_SUITE_P(OtherTools, DdsFixtures,
                         testing::Values(DdsFixture{"rgb24_pillow.dds", "source_rgb.png", 24, 0},
                                         DdsFixture{"rgba32_pillow.dds", "source_rgba.png", 32, 0},
                                         DdsFixture{"rgba32_magick.dds", "source_rgba.png", 32, 0},
                                         DdsFixture{"dxt1_magick.dds", "dxt1_magick.ref.png", 24, 1},
                                         DdsFixture{"dxt5_magick.dds", "dxt5_magick.ref.png", 32, 1}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "dxt1_magick.dds" becomes "dxt1_magick_dds". The cast is needed
                             // because isalnum is undefined for negative char values.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Surfaces built here.

constexpr std::uint32_t kRgb = 0x40, kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kLuminance = 0x20000;

// Filled by position in the tables, so the order of the fields matters: flags, four-character
// code, bits, then the red, green, blue and alpha masks. Whatever a row leaves out stays zero or
// null, which suits the compressed formats that need only a flag and a code.
struct PixelFormat {
    std::uint32_t flags = 0;
    const char* fourCc = nullptr;
    std::uint32_t bits = 0;
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
};

// Signature, 124-byte header, then the bytes given.
Bytes ddsFile(std::uint32_t width, std::uint32_t height, const PixelFormat& pf, const Bytes& data,
              std::uint32_t mipCount = 0)
{
    // Builds the fields in file order, so each offset follows from what was appended before it.
    // Neither the size nor the format is checked against the data, which lets the broken-file rows
    // claim pictures their bytes cannot fill.
    Bytes f = {'D', 'D', 'S', ' '};
    put32(f, 124);
    // The extra bit announces the mip count and is set only when one is given.
    put32(f, 0x1007 | (mipCount ? 0x20000 : 0));
    // Height comes before width in the header, the reverse of this function's parameters.
    put32(f, height);
    put32(f, width);
    put32(f, 0);  // pitch / linear size: not relied on
    put32(f, 0);
    put32(f, mipCount);
    // Moves from offset 32 to 76, where the pixel format starts. Its flags then land at 80, its
    // bit count at 88 and its masks from 92, the same offsets the round-trip test reads.
    f.resize(f.size() + 44, 0);
    put32(f, 32);
    put32(f, pf.flags);
    // Copies exactly four characters without a terminator, so a code must have at least that many.
    // The zero written otherwise keeps the later fields in place.
    if (pf.fourCc)
        f.insert(f.end(), pf.fourCc, pf.fourCc + 4);
    else
        put32(f, 0);
    put32(f, pf.bits);
    put32(f, pf.r);
    put32(f, pf.g);
    put32(f, pf.b);
    put32(f, pf.a);
    put32(f, 0x1000);
    // Pads the last header fields with zeros up to 128 bytes, where the pixels, or the extended
    // header, begin.
    f.resize(128, 0);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// A DX10 extended header: format, dimension, flags, array size, flags.
Bytes dx10File(std::uint32_t width, std::uint32_t height, std::uint32_t format, const Bytes& data,
               std::uint32_t dimension = 3)
{
    // Five 32-bit fields, 20 bytes in all, go in front of the pixels. Passed on as ordinary data
    // they land at offset 128, and the pixels start at 148.
    Bytes ext;
    put32(ext, format);
    put32(ext, dimension);
    put32(ext, 0);
    put32(ext, 1);
    put32(ext, 0);
    ext.insert(ext.end(), data.begin(), data.end());
    return ddsFile(width, height, {kFourCc, "DX10"}, ext);
}

std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return argb(255, r, g, b); }

struct MaskedCase {
    const char* name;
    PixelFormat format;
    // Stored in file order, so a 16-bit pixel has its low byte first: {0x00, 0xF8} is 0xF800.
    Bytes pixels;  // one row of 2 pixels
    std::uint32_t first, second;
    // The depth to be reported, which is not always the bits per pixel: the 8-bit layouts expect
    // 24, or 32 when they hold only alpha.
    int depth;
};

std::ostream& operator<<(std::ostream& os, const MaskedCase& c) { return os << c.name; }

class DdsMasked : public testing::TestWithParam<MaskedCase> {};

// One row of two pixels per layout, so a wrong pixel stride shows up in the second pixel.
TEST_P(DdsMasked, ScalesEachChannelToEightBits)
{
    const MaskedCase& c = GetParam();
    auto back = decode(ddsFile(2, 1, c.format, c.pixels));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, c.depth);
    EXPECT_EQ(back->bitmap.pixel(0, 0), c.first) << std::hex << back->bitmap.pixel(0, 0);
    EXPECT_EQ(back->bitmap.pixel(1, 0), c.second) << std::hex << back->bitmap.pixel(1, 0);
}

// Each value is scaled from its mask's range to 0..255. In r5g6b5 the second pixel is 0x0841: red
// 1 of 31, green 2 of 63 and blue 1 of 31 all come to 8. In a4r4g4b4, 0x8321 doubles each digit to
// 0x88, 0x33, 0x22 and 0x11. The two alpha bits of a2r10g10b10 turn 1 into 0x55 and 3 into 255. A
// layout without an alpha mask reads as opaque, even where its spare byte is 0 or 99.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DdsMasked,
    testing::Values(
        MaskedCase{"r5g6b5", {kRgb, nullptr, 16, 0xF800, 0x07E0, 0x001F, 0}, {0x00, 0xF8, 0x41, 0x08},
                   rgb(255, 0, 0), rgb(8, 8, 8), 16},
        MaskedCase{"a1r5g5b5",
                   {kRgb | kAlphaPixels, nullptr, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
                   {0xE0, 0x83, 0x1F, 0x00},
                   argb(255, 0, 255, 0), argb(0, 0, 0, 255), 16},
        MaskedCase{"a4r4g4b4",
                   {kRgb | kAlphaPixels, nullptr, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
                   {0x21, 0x83, 0xFF, 0x0F},
                   argb(0x88, 0x33, 0x22, 0x11), argb(0x00, 0xFF, 0xFF, 0xFF), 16},
        MaskedCase{"r3g3b2", {kRgb, nullptr, 8, 0xE0, 0x1C, 0x03, 0}, {0xE0, 0x1F}, rgb(255, 0, 0),
                   rgb(0, 255, 255), 24},
        MaskedCase{"bgr24 (red in the low byte)", {kRgb, nullptr, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0},
                   {1, 2, 3, 4, 5, 6}, rgb(1, 2, 3), rgb(4, 5, 6), 24},
        MaskedCase{"x8r8g8b8", {kRgb, nullptr, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0},
                   {1, 2, 3, 0, 4, 5, 6, 99}, rgb(3, 2, 1), rgb(6, 5, 4), 24},
        MaskedCase{"a2r10g10b10 keeps the top 8 bits",
                   {kRgb | kAlphaPixels, nullptr, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                   {0xFF, 0x03, 0x00, 0xC0, 0x00, 0xFC, 0x0F, 0x40},
                   argb(255, 0, 0, 255), argb(0x55, 0, 255, 0), 32},
        MaskedCase{"l8 luminance", {kLuminance, nullptr, 8, 0xFF, 0, 0, 0}, {0x00, 0x7F}, rgb(0, 0, 0),
                   rgb(0x7F, 0x7F, 0x7F), 24},
        MaskedCase{"a8l8", {kLuminance | kAlphaPixels, nullptr, 16, 0x00FF, 0, 0, 0xFF00}, {0x40, 0x80, 0xC0, 0xFF},
                   argb(0x80, 0x40, 0x40, 0x40), argb(0xFF, 0xC0, 0xC0, 0xC0), 16},
        MaskedCase{"a8 alpha only", {kAlphaOnly, nullptr, 8, 0, 0, 0, 0xFF}, {0x00, 0x9A}, argb(0, 0, 0, 0),
                   argb(0x9A, 0, 0, 0), 32}),
    [](const auto& info) {
        // Turns spaces and brackets into underscores as well, since these row names are written as
        // descriptions. They must remain distinct after the replacement.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// A DXT1 colour block: two 5-6-5 colours and sixteen 2-bit indices (pixel 0 in
// the lowest bits).
Bytes colourBlock(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices)
{
    // Always 8 bytes. The order of the two colours matters in a DXT1 file: a first colour above
    // the second selects four opaque colours, otherwise the last index is transparent.
    Bytes b;
    put16(b, c0);
    put16(b, c1);
    put32(b, indices);
    return b;
}

// Indices of a 4x4 block where pixel x of every row uses index x.
constexpr std::uint32_t kIndexByColumn = 0xE4E4E4E4;

TEST(DdsBlocks, Dxt1WithTheFirstColourAboveHasFourOpaqueColours)
{
    // Red 0xF800 and blue 0x001F; column x uses index x.
    auto back = decode(ddsFile(4, 4, {kFourCc, "DXT1"}, colourBlock(0xF800, 0x001F, kIndexByColumn)));
    ASSERT_TRUE(back) << back.error().message;
    // A depth of 24 here, against 32 in the next test, shows that the reported depth depends on
    // whether the block uses transparency and not on the format code alone.
    EXPECT_EQ(back->bitDepth, 24);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(back->bitmap.pixel(0, y), rgb(255, 0, 0));
        EXPECT_EQ(back->bitmap.pixel(1, y), rgb(0, 0, 255));
        // Index 2 is two parts of the first colour and one of the second: red 2 * 255 / 3 = 170,
        // blue 255 / 3 = 85. Index 3 swaps the weights.
        EXPECT_EQ(back->bitmap.pixel(2, y), rgb(170, 0, 85));
        EXPECT_EQ(back->bitmap.pixel(3, y), rgb(85, 0, 170));
    }
}

TEST(DdsBlocks, Dxt1WithTheFirstColourNotAboveHasATransparentIndex)
{
    // 0x001F <= 0xF800: index 2 is the midpoint, index 3 transparent black.
    auto back = decode(ddsFile(4, 4, {kFourCc, "DXT1"}, colourBlock(0x001F, 0xF800, kIndexByColumn)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 32);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(back->bitmap.pixel(0, y), rgb(0, 0, 255));
        EXPECT_EQ(back->bitmap.pixel(1, y), rgb(255, 0, 0));
        // Half of 255 is expected rounded down, to 127.
        EXPECT_EQ(back->bitmap.pixel(2, y), rgb(127, 0, 127));
        EXPECT_EQ(back->bitmap.pixel(3, y), argb(0, 0, 0, 0));
    }
}

TEST(DdsBlocks, Dxt3HasFourBitsOfAlphaPerPixel)
{
    // Alpha nibbles 0..15 in pixel order; the colour block always has four
    // colours, even with its first colour below the second.
    Bytes block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    const Bytes colours = colourBlock(0x001F, 0xF800, kIndexByColumn);
    block.insert(block.end(), colours.begin(), colours.end());
    auto back = decode(ddsFile(4, 4, {kFourCc, "DXT3"}, block));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 32);
    // Blue is the first colour, so index 2 is two thirds blue: red 85 (0x55) and blue 170. Index 3
    // is the reverse. Treating this as a DXT1 block would give a midpoint and a transparent pixel
    // instead.
    const std::uint32_t columns[4] = {0x0000FF, 0xFF0000, 0x550000 | 170, 0xAA0000 | 85};
    // Four bits widen to eight by multiplying by 17, so 15 becomes 255. The low half of each byte
    // comes first: 0x10 gives the first pixel alpha 0 and the second 17.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), (std::uint32_t((y * 4 + x) * 17) << 24) | columns[x])
                << x << "," << y;
}

// A DXT5 block with the given alpha end points, alpha index i for pixel i % 8,
// and a white colour block.
Bytes dxt5Block(std::uint8_t a0, std::uint8_t a1)
{
    Bytes b = {a0, a1};
    // Sixteen indices of three bits make 48 bits, more than a 32-bit integer holds. They are
    // gathered in one 64-bit value, pixel 0 lowest, and written out as six bytes from the low end.
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i)
        b.push_back(std::uint8_t(bits >> (8 * i)));
    // Equal white end points with every index 0 make all the colours white, so only alpha can
    // differ between pixels.
    const Bytes colours = colourBlock(0xFFFF, 0xFFFF, 0);
    b.insert(b.end(), colours.begin(), colours.end());
    return b;
}

TEST(DdsBlocks, Dxt5InterpolatesEightOrSixAlphas)
{
    // 200 > 60: six values between the end points.
    Bytes blocks = dxt5Block(200, 60);
    // 60 <= 200: four values between, then 0 and 255.
    const Bytes second = dxt5Block(60, 200);
    blocks.insert(blocks.end(), second.begin(), second.end());
    auto back = decode(ddsFile(8, 4, {kFourCc, "DXT5"}, blocks));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 32);
    // With the larger end point first, the steps are sevenths: index 2 is (6 * 200 + 60) / 7 = 180
    // and index 3 is (5 * 200 + 2 * 60) / 7 = 160.
    const std::uint32_t eight[8] = {200, 60, 180, 160, 140, 120, 100, 80};
    // With the smaller one first, the steps are fifths: index 2 is (4 * 60 + 200) / 5 = 88.
    // Indices 6 and 7 are the fixed values 0 and 255.
    const std::uint32_t six[8] = {60, 200, 88, 116, 144, 172, 0, 255};
    // The two blocks lie side by side, so the second one's pixels start at x = 4. Index i % 8
    // makes every alpha appear twice in each block.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(back->bitmap.pixel(i % 4, i / 4), (eight[i % 8] << 24) | 0xFFFFFF) << "pixel " << i;
        EXPECT_EQ(back->bitmap.pixel(4 + i % 4, i / 4), (six[i % 8] << 24) | 0xFFFFFF) << "pixel " << i;
    }
}

TEST(DdsBlocks, PartialBlocksAtTheEdgesAreCut)
{
    // 5x6: 2x2 blocks, each one colour; the right and bottom blocks are mostly
    // outside the picture.
    const std::uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Bytes blocks;
    // All indices are 0, so each block shows only its first colour and the second is never seen.
    for (std::uint16_t c : colours) {
        const Bytes b = colourBlock(c, 0, 0);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    auto back = decode(ddsFile(5, 6, {kFourCc, "DXT1"}, blocks));
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->bitmap.width(), 5);
    ASSERT_EQ(back->bitmap.height(), 6);
    const std::uint32_t expected[4] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 255)};
    // Blocks are stored row by row, two to a row. Pixel (4, 5) falls in block 1 * 2 + 1 = 3, the
    // white one, of which just one column and two rows lie inside the picture.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), expected[(y / 4) * 2 + x / 4]) << x << "," << y;
    // One block fewer is too short.
    blocks.resize(blocks.size() - 8);
    EXPECT_FALSE(decode(ddsFile(5, 6, {kFourCc, "DXT1"}, blocks)));
}

TEST(DdsDecoder, ReadsTheTopMipLevelOnly)
{
    // 2x2 red, then 1x1 blue of the next level.
    const Bytes pixels = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    // The data holds 16 bytes for the top level and 4 for the next. The trailing blue pixel must
    // be neither read into the picture nor treated as an error.
    auto back = decode(ddsFile(2, 2, {kRgb | kAlphaPixels, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                               pixels, 2));
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->bitmap.width(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back->bitmap.data()[i], rgb(255, 0, 0));
}

TEST(DdsDecoder, ReadsPlainFormatsOfTheExtendedHeader)
{
    // The same kind of byte sequence is used for both layouts, so only the format number can
    // explain the swap: bytes 1, 2, 3, 4 are blue 1 and red 3 here, but red 1 and blue 3 in the
    // next case.
    auto bgra = decode(dx10File(2, 1, 87, {1, 2, 3, 4, 5, 6, 7, 8}));  // B8G8R8A8_UNORM
    ASSERT_TRUE(bgra) << bgra.error().message;
    EXPECT_EQ(bgra->bitmap.pixel(0, 0), argb(4, 3, 2, 1));
    EXPECT_EQ(bgra->bitmap.pixel(1, 0), argb(8, 7, 6, 5));

    auto rgba = decode(dx10File(1, 1, 28, {1, 2, 3, 4}));  // R8G8B8A8_UNORM
    ASSERT_TRUE(rgba) << rgba.error().message;
    EXPECT_EQ(rgba->bitmap.pixel(0, 0), argb(4, 1, 2, 3));

    // Compressed data behind the extended header uses the same block layout. Pixel (1, 3) is in
    // column 1, so it takes index 1, the blue end point.
    auto bc1 = decode(dx10File(4, 4, 71, colourBlock(0xF800, 0x001F, kIndexByColumn)));  // BC1_UNORM
    ASSERT_TRUE(bc1) << bc1.error().message;
    EXPECT_EQ(bc1->bitmap.pixel(1, 3), rgb(0, 0, 255));
}

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

TEST(DdsBroken, EveryTruncationOfAValidFileFails)
{
    // One block fills a 4 x 4 picture exactly, giving files of 144 and 164 bytes with nothing to
    // spare. Every shorter prefix, down to the empty one, therefore lacks something the decoder
    // needs.
    const Bytes blocks = dxt5Block(200, 60);
    for (const Bytes& whole : {ddsFile(4, 4, {kFourCc, "DXT5"}, blocks), dx10File(4, 4, 77, blocks)})
        for (std::size_t n = 0; n < whole.size(); ++n)
            EXPECT_FALSE(decode(Bytes(whole.begin(), whole.begin() + n))) << n << " bytes";
}

}  // namespace

std::vector<test::BrokenFile> ddsBrokenFiles()
{
    const PixelFormat bgra = {kRgb | kAlphaPixels, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const PixelFormat dxt1 = {kFourCc, "DXT1"};
    // 3 x 2 pixels of four bytes take 24 bytes, so this file is complete at 152. The rows that cut
    // the header or the last byte start from it.
    const Bytes valid = ddsFile(3, 2, bgra, Bytes(24, 9));
    Bytes badHeaderSize = valid;
    // Offset 4 is the low byte of the header size, so this changes 124 to 100 and nothing else.
    badHeaderSize[4] = 100;
    Bytes truncatedDx10 = ddsFile(1, 1, {kFourCc, "DX10"}, {});
    // Leaves 12 of the extended header's 20 bytes, so the file ends inside that header.
    truncatedDx10.resize(128 + 12, 0);
    // The second field of a row must appear in the error message, so rewording a decoder message
    // means changing its row here. The 16000 x 16000 row claims 4000 x 4000 blocks, 128 million
    // bytes, and supplies none of them.
    return test::brokenFiles("dds", decodeDds, {
        {"empty file", "signature", {}},
        {"wrong signature", "signature", {'D', 'D', 'X', ' ', 124, 0, 0, 0}},
        {"header cut short", "header truncated", Bytes(valid.begin(), valid.begin() + 100)},
        {"header size 100", "header size", badHeaderSize},
        {"width 0", "out of range", ddsFile(0, 2, bgra, Bytes(24, 9))},
        {"height 0", "out of range", ddsFile(3, 0, bgra, Bytes(24, 9))},
        {"4 billion wide", "out of range", ddsFile(0xFFFFFFFF, 0xFFFFFFFF, bgra, {})},
        {"16000x16000 in 128 bytes", "truncated", ddsFile(16000, 16000, dxt1, {})},
        {"one pixel byte missing", "truncated", Bytes(valid.begin(), valid.end() - 1)},
        {"DXT1 block cut", "truncated", ddsFile(4, 4, dxt1, Bytes(7, 0))},
        {"unknown compression", "\"ATI2\"", ddsFile(4, 4, {kFourCc, "ATI2"}, Bytes(16, 0))},
        {"premultiplied DXT2", "\"DXT2\"", ddsFile(4, 4, {kFourCc, "DXT2"}, Bytes(16, 0))},
        {"palettised", "palettised", ddsFile(1, 1, {0x20, nullptr, 8}, Bytes(1025, 0))},
        {"no pixel format flags", "describe no pixels", ddsFile(1, 1, {}, Bytes(4, 0))},
        {"12 bits per pixel", "12 bits", ddsFile(2, 1, {kRgb, nullptr, 12, 0xF00, 0xF0, 0xF, 0}, Bytes(3, 0))},
        {"mask with gaps", "gaps", ddsFile(1, 1, {kRgb, nullptr, 16, 0xF00F, 0x0F0, 0x0F00, 0}, Bytes(2, 0))},
        {"mask wider than the pixel", "wider", ddsFile(1, 1, {kRgb, nullptr, 16, 0x1F0000, 0x7E0, 0x1F, 0}, Bytes(2, 0))},
        {"all masks zero", "all zero", ddsFile(1, 1, {kRgb, nullptr, 32}, Bytes(4, 0))},
        {"DX10 header cut short", "DX10 header truncated", truncatedDx10},
        {"DX10 block-compressed BC7", "DXGI format 98", dx10File(4, 4, 98, Bytes(16, 0))},
        {"DX10 volume texture", "dimension 4", dx10File(1, 1, 87, Bytes(4, 0), 4)},
    });
}

std::vector<test::OverLimit> ddsOverLimit()
{
    // One byte per pixel makes 400 bytes a complete picture, so it reads at a limit of 400 pixels.
    // At 399 the refusal has to name the size as "20x20".
    return {{"dds", "rgb332_20x20", decodeDds, ddsFile(20, 20, {kRgb, nullptr, 8, 0xE0, 0x1C, 0x03, 0}, Bytes(400, 0)),
             400, "20x20"}};
}

}  // namespace vantelo::codecs
