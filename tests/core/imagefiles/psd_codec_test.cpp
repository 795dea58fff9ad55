// Photoshop reading and writing: round trips at every save depth, files written
// by another program, hand-built files for each colour mode, and broken files.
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

// The one way into the reader for these tests, whether the bytes come from the encoder, a fixture
// or build().
Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodePsd, bytes); }

std::uint32_t rgb(int r, int g, int b) { return argb(255, std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)); }

// Fixture names hold dots, which GoogleTest does not accept in test names, so rgb.psd becomes
// rgb_psd. Names differing just in punctuation would collide.
std::string testName(std::string name)
{
    // Changes the by-value copy in place. The cast to unsigned char is needed because isalnum is
    // undefined for negative values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// High byte first, the order the format uses. Bits above the low 16 are dropped by the casts, so
// 0x12345 is stored as 23 45.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
// Writes the upper half and then the lower; the second call relies on put16 dropping the upper
// bits.
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v);
}
// Reads what put16 writes. There is no bounds check, so callers must know that at + 1 lies inside
// the bytes.
std::uint32_t be16(const Bytes& b, std::size_t at) { return std::uint32_t(b[at] << 8 | b[at + 1]); }
std::uint32_t be32(const Bytes& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// ---------------------------------------------------------------------------
// Round trips: decode(encode(x)) is the reduced picture.

struct PsdWrite {
    int depth;
    int width;
    int height;
    // Has an effect on the expected file at 32 bits alone; the test combines both fields before it
    // asks for a fourth channel.
    bool alpha;  // 32 bits: alpha varying by position, down to 0
};

std::ostream& operator<<(std::ostream& os, const PsdWrite& w)
{
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "");
}

Bitmap writeSource(const PsdWrite& p)
{
    Bitmap src = test::makePositional(p.width, p.height);
    // The old alpha is masked off before the new one is set. The remainder is taken before the
    // shift and keeps wide pictures in range: at x = 299, y = 2 the sum is 4487, which gives 135.
    if (p.alpha)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                src.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) | (std::uint32_t(x * 15 + y) % 256 << 24));
    return src;
}

class PsdRoundTrip : public testing::TestWithParam<PsdWrite> {};

TEST_P(PsdRoundTrip, DecodesToTheReducedPicture)
{
    const PsdWrite& p = GetParam();
    const Bitmap src = writeSource(p);
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image) << image.error().message;

    const Bytes bytes = test::encodeToBytes(encodePsd, *image);
    // The header takes 26 bytes, so this must hold before the channel count at 12, the bits at 22
    // and the mode at 24 can be read.
    ASSERT_GT(bytes.size(), 26u);
    // Opaque pictures are written with three channels even when saved at 32 bits, so the depth by
    // itself does not decide the channel count.
    const bool alpha = p.depth == 32 && p.alpha;
    EXPECT_EQ(be16(bytes, 12), alpha ? 4u : 3u) << "channels";
    EXPECT_EQ(be16(bytes, 22), 8u) << "bits per channel";
    EXPECT_EQ(be16(bytes, 24), 3u) << "RGB mode";

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // Lower save depths also come back as 24, because the writer stores 8 bits for each of three
    // channels whatever the depth was.
    EXPECT_EQ(back->bitDepth, alpha ? 32 : 24);
    // The prepared image is the reference, since reduction to a low depth has already changed the
    // colours of src.
    const Bitmap expected = reducedPicture(*image);
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
}

// The 1x1 picture with alpha has a single pixel of alpha 0, so even a fully transparent picture
// must keep its fourth channel.
INSTANTIATE_TEST_SUITE_P(EveryDepth, PsdRoundTrip,
                         testing::Values(PsdWrite{1, 17, 5, false}, PsdWrite{4, 17, 5, false},
                                         PsdWrite{8, 17, 5, false}, PsdWrite{15, 17, 5, false},
                                         PsdWrite{16, 17, 5, false}, PsdWrite{24, 17, 5, false},
                                         PsdWrite{24, 1, 1, false}, PsdWrite{32, 17, 5, true},
                                         PsdWrite{32, 17, 5, false}, PsdWrite{32, 1, 1, true},
                                         PsdWrite{32, 6, 2, true},  // odd layer info: padded
                                         PsdWrite{32, 300, 3, true}),  // rows past 128-byte runs
                         [](const auto& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

TEST(PsdEncoder, LongRunsAndLongLiteralsSurvive)
{
    // 700 wide: a run of 400 equal pixels, then 300 all different.
    Bitmap src = Bitmap::filled(700, 2, rgb(9, 9, 9)).take();
    // Changes the second row from x = 400 on; the first row stays uniform. A PackBits run covers
    // at most 128 bytes, so 400 equal values need four repeats, and 300 differing ones need at
    // least three literals.
    for (int x = 400; x < 700; ++x)
        src.setPixel(x, 1, argb(std::uint32_t(x * 7) & 255, std::uint32_t(x) & 255, std::uint32_t(x * 3) & 255,
                                std::uint32_t(x / 3)));
    auto image = SaveImage::prepare(src, 32);
    ASSERT_TRUE(image);
    const Bytes bytes = test::encodeToBytes(encodePsd, *image);
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // Compares with src directly, because at 32 bits no colour is reduced and alpha is kept.
    EXPECT_EQ(maxDifference(src, back->bitmap), 0) << firstDifference(src, back->bitmap);
    // The limit is the raw size of the picture: 2 rows of 4 channels with 700 bytes each, or 5600
    // bytes.
    EXPECT_LT(bytes.size(), 2u * 4u * 700u) << "uniform rows are packed";
}

TEST(PsdEncoder, TransparencyIsMarkedByANegativeLayerCount)
{
    const Bitmap src = writeSource({32, 5, 3, true});
    const Bytes bytes = test::encodeToBytes(encodePsd, SaveImage::prepare(src, 32).take());
    // Header, empty colour mode data and image resources, then the layer section.
    ASSERT_EQ(be32(bytes, 26), 0u);
    // Both earlier sections must be empty, or the fixed offsets used below would point at the
    // wrong fields.
    ASSERT_EQ(be32(bytes, 30), 0u);
    const std::uint32_t section = be32(bytes, 34);
    const std::uint32_t layerInfo = be32(bytes, 38);
    // The layer info is padded to an even length, and the length field counts the padding.
    EXPECT_EQ(layerInfo % 2, 0u);
    // The section holds the four-byte length of the layer info, the layer info itself, and a
    // four-byte length for an empty global mask.
    EXPECT_EQ(section, 4 + layerInfo + 4);
    // The cast restores the sign: the bytes FF FF read as 65535 and become -1. A negative count
    // says that the first extra channel is the merged picture's transparency.
    EXPECT_EQ(std::int16_t(be16(bytes, 42)), -1);
    // The merged picture follows the section: PackBits, a count per row of 4 channels.
    const std::size_t merged = 38 + section;
    ASSERT_LT(merged + 2, bytes.size());
    EXPECT_EQ(be16(bytes, merged), 1u);
    // Starts after the compression field and the table of 4 channels * 3 rows * 2 bytes = 24
    // bytes. Adding each row's packed length must land exactly on the end of the file, so neither
    // missing nor spare bytes go unnoticed.
    std::size_t total = merged + 2 + 4 * 3 * 2;
    for (int i = 0; i < 4 * 3; ++i)
        total += be16(bytes, merged + 2 + 2 * i);
    EXPECT_EQ(total, bytes.size());
}

TEST(PsdEncoder, OpaquePicturesHaveNoLayerSection)
{
    const Bitmap src = test::makePositional(5, 3);
    const Bytes bytes = test::encodeToBytes(encodePsd, SaveImage::prepare(src, 32).take());
    // Three channels although the picture is saved at 32 bits, because none of its pixels is
    // transparent.
    EXPECT_EQ(be16(bytes, 12), 3u);
    EXPECT_EQ(be32(bytes, 34), 0u);
    // With an empty layer section the compression field follows its length directly, at 34 + 4 =
    // 38.
    EXPECT_EQ(be16(bytes, 38), 1u) << "PackBits";
}

TEST(PsdEncoder, RefusesRowsLongerThanTheFormatHolds)
{
    // One pixel wider than the 30000 the format allows, and one row high to keep the picture
    // small.
    const Bitmap src = Bitmap::filled(30001, 1, rgb(1, 2, 3)).take();
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Calls the encoder directly, because the test needs the failed status and not a finished
    // file.
    Status written = encodePsd(f, SaveImage::prepare(src, 24).take(), EncodeOptions{});
    // Closed before the assertions, since a failing ASSERT returns at once and would leave the
    // temporary file open.
    std::fclose(f);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("30000"), std::string::npos) << written.error().message;
}

// ---------------------------------------------------------------------------
// Files written by another program (tests/fixtures/psd, see README.txt there).

std::vector<std::uint32_t> expectedRgb()
{
    std::vector<std::uint32_t> out;
    // Row by row from the top, the order in which the test copies the values into its bitmap. The
    // largest channel is 180, so nothing leaves the byte range.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            out.push_back(rgb(x * 30, y * 80, (x + y) * 20));
    return out;
}

std::vector<std::uint32_t> expectedGrey()
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            out.push_back(rgb(x * 28 + y * 3, x * 28 + y * 3, x * 28 + y * 3));
    return out;
}

std::vector<std::uint32_t> expectedPalette()
{
    const std::uint32_t pal[] = {rgb(10, 20, 30), rgb(200, 0, 0), rgb(0, 200, 0), rgb(0, 0, 200), rgb(255, 255, 0)};
    std::vector<std::uint32_t> out;
    // Twelve palette indices for a 6x2 picture, top row first. All five palette entries are used,
    // so a wrong entry shows up as a wrong colour.
    for (int i : {0, 1, 2, 3, 4, 1, 4, 3, 2, 1, 0, 0})
        out.push_back(pal[i]);
    return out;
}

std::vector<std::uint32_t> expectedRgba()
{
    // Ten pixels for a 5x2 picture, with alpha from 0 to 255. The fully transparent pixel has a
    // colour of its own, 10, 20, 30, which is part of the expected value.
    return {argb(255, 200, 10, 20), argb(128, 200, 10, 20), argb(0, 10, 20, 30),    argb(64, 10, 200, 30),
            argb(255, 1, 2, 3),     argb(8, 5, 6, 7),       argb(90, 50, 60, 70),   argb(130, 100, 110, 120),
            argb(255, 250, 240, 230), argb(200, 0, 0, 0)};
}

struct PsdFixture {
    const char* file;
    int width;
    int height;
    // Depth the reader should report: 16-bit RGB counts as 24 and a palette picture as 8.
    int depth;
    int tolerance;  // CMYK goes through the other program's colour conversion
    std::vector<std::uint32_t> (*expected)();  // top-down, 0xAARRGGBB
};

std::ostream& operator<<(std::ostream& os, const PsdFixture& f) { return os << f.file; }

class PsdFixtures : public testing::TestWithParam<PsdFixture> {};

TEST_P(PsdFixtures, DecodesEveryPixel)
{
    const PsdFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("psd/") + f.file);
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->bitmap.width(), f.width);
    ASSERT_EQ(back->bitmap.height(), f.height);
    EXPECT_EQ(back->bitDepth, f.depth);
    Bitmap expected = Bitmap::create(f.width, f.height).take();
    const std::vector<std::uint32_t> pixels = f.expected();
    // Must stop the test on a mismatch, because the copy below writes as many pixels as the vector
    // holds, whatever the bitmap's size.
    ASSERT_EQ(pixels.size(), expected.pixelCount());
    std::copy(pixels.begin(), pixels.end(), expected.data());
    // With tolerance 0 the pixels must match exactly; the CMYK file may differ by 1.
    EXPECT_LE(maxDifference(expected, back->bitmap), f.tolerance) << firstDifference(expected, back->bitmap);
}

// Four files share expectedRgb, so the same picture must come out of each of them.
INSTANTIATE_TEST_SUITE_P(OtherWriter, PsdFixtures,
                         testing::Values(PsdFixture{"rgb.psd", 7, 3, 24, 0, expectedRgb},
                                         PsdFixture{"rgb_raw.psd", 7, 3, 24, 0, expectedRgb},
                                         PsdFixture{"rgb16.psd", 7, 3, 24, 0, expectedRgb},
                                         PsdFixture{"cmyk.psd", 7, 3, 24, 1, expectedRgb},
                                         PsdFixture{"grey.psd", 9, 2, 8, 0, expectedGrey},
                                         PsdFixture{"pal.psd", 6, 2, 8, 0, expectedPalette},
                                         PsdFixture{"rgba.psd", 5, 2, 32, 0, expectedRgba}),
                         [](const auto& info) { return testName(info.param.file); });

// ---------------------------------------------------------------------------
// Files built here: every colour mode, and broken files.

struct Psd {
    // The defaults describe a 2x1 RGB picture of 8 bits with raw data. The pixel bytes start empty
    // and must be supplied: 2 * 1 * 3 = 6 of them for these defaults.
    int version = 1;
    int channels = 3;
    // Unsigned 32-bit like the field in the file, so tests can also store sizes such as
    // 4294967295.
    std::uint32_t height = 1;
    std::uint32_t width = 2;
    int depth = 8;
    // The tests below use 0 for bitmap, 1 for grey, 2 for indexed, 3 for RGB, 4 for CMYK, 7 for
    // multichannel, 8 for duotone and 9 for Lab.
    int mode = 3;
    Bytes colourData;
    Bytes resources;
    Bytes layers;  // the layer and mask section's contents
    // 0 is raw, 1 is PackBits and 2 is zip. The value is written as given, so data must already be
    // in the matching form.
    int compression = 0;
    Bytes data;  // after the compression field
};

// Writes the fields as they stand, without checking that they agree, which is what lets the
// broken-file rows use it. With empty sections the pixel data starts at byte 40: 26 of header,
// three lengths of 4 and the compression field.
Bytes build(const Psd& p)
{
    Bytes f = {'8', 'B', 'P', 'S'};
    put16(f, std::uint32_t(p.version));
    f.insert(f.end(), 6, 0);
    put16(f, std::uint32_t(p.channels));
    // Height comes before width in the header; swapping the two would turn a 2x1 picture into 1x2.
    put32(f, p.height);
    put32(f, p.width);
    put16(f, std::uint32_t(p.depth));
    put16(f, std::uint32_t(p.mode));
    // Each section is written with its length in front, even when empty, because the reader finds
    // the next section by that length.
    for (const Bytes* s : {&p.colourData, &p.resources, &p.layers}) {
        put32(f, std::uint32_t(s->size()));
        f.insert(f.end(), s->begin(), s->end());
    }
    put16(f, std::uint32_t(p.compression));
    f.insert(f.end(), p.data.begin(), p.data.end());
    return f;
}

// A layer section whose layer info holds only a layer count.
Bytes layerCount(std::int16_t count)
{
    // Ten bytes in all: a layer info length of 2, the count itself, and a zero length for the
    // global mask. The count goes through uint16_t, so -1 is stored as FF FF.
    Bytes b;
    put32(b, 2);
    put16(b, std::uint16_t(count));
    put32(b, 0);
    return b;
}

// PackBits data: the byte-count table, then the rows as given.
Bytes packed(const std::vector<Bytes>& rows)
{
    // All the counts come before the first row, so two loops are needed. Rows must be given plane
    // by plane: three rows of three bytes yield a 6-byte table and 9 bytes of data.
    Bytes b;
    for (const Bytes& r : rows)
        put16(b, std::uint32_t(r.size()));
    for (const Bytes& r : rows)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

Decoded decodeOk(const Psd& p)
{
    auto back = decode(build(p));
    // Uses EXPECT because ASSERT works just in functions returning void. After a failure the
    // caller gets a default Decoded.
    EXPECT_TRUE(back) << back.error().message;
    return back ? back.take() : Decoded{};
}

TEST(PsdDecoder, BitmapModeOneIsBlack)
{
    // 10x2, rows of 2 bytes.
    Psd p;
    p.channels = 1;
    p.mode = 0;
    p.depth = 1;
    p.width = 10;
    p.height = 2;
    // The highest bit is the leftmost pixel. Ten pixels need two bytes, so the last six bits of
    // each row are padding: A0 40 reads as BwBwwwww, then wB.
    p.data = {0b10100000, 0b01000000, 0b00000000, 0b11000000};
    const Decoded d = decodeOk(p);
    ASSERT_EQ(d.bitmap.width(), 10);
    EXPECT_EQ(d.bitDepth, 1);
    const char* rows[] = {"BwBwwwwwwB", "wwwwwwwwBB"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(d.bitmap.pixel(x, y), rows[y][x] == 'B' ? rgb(0, 0, 0) : rgb(255, 255, 255)) << x << "," << y;
}

TEST(PsdDecoder, DuotoneReadsAsGrey)
{
    Psd p;
    p.channels = 1;
    p.mode = 8;
    // The reader must step over these 40 bytes by their length; otherwise the following sections
    // would be read from the wrong place.
    p.colourData = Bytes(40, 7);  // the duotone description is skipped
    p.data = {30, 220};
    const Decoded d = decodeOk(p);
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(d.bitmap.pixel(0, 0), rgb(30, 30, 30));
    EXPECT_EQ(d.bitmap.pixel(1, 0), rgb(220, 220, 220));
}

TEST(PsdDecoder, CmykIsStoredInvertedAndMixedWithBlack)
{
    // Planes C, M, Y, K of 3x1, 255 = no ink.
    Psd p;
    p.channels = 4;
    p.mode = 4;
    p.width = 3;
    // Stored as whole planes, so pixel 2 takes the third value of each line: 255, 128, 0 and 128.
    // The first three act as red, green and blue and are scaled by the fourth.
    p.data = {255, 0, 255,  //
              255, 255, 128, //
              255, 255, 0,   //
              255, 255, 128};
    const Decoded d = decodeOk(p);
    EXPECT_EQ(d.bitDepth, 24);
    EXPECT_EQ(d.bitmap.pixel(0, 0), rgb(255, 255, 255));
    EXPECT_EQ(d.bitmap.pixel(1, 0), rgb(0, 255, 255));
    // red 255 * 128 / 255, green 128 * 128 / 255, blue 0
    EXPECT_EQ(d.bitmap.pixel(2, 0), rgb(128, 64, 0));
}

TEST(PsdDecoder, SixteenBitsRoundToEight)
{
    Psd p;
    p.channels = 1;
    p.mode = 1;
    p.depth = 16;
    p.width = 4;
    // Four big-endian samples divided by 257: 65535 gives 255 and 0x8080 gives exactly 128. The
    // last two, 128 and 129, lie on either side of the rounding point at 128.5.
    p.data = {0xFF, 0xFF, 0x80, 0x80, 0x00, 0x80, 0x00, 0x81};
    const Decoded d = decodeOk(p);
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(d.bitmap.pixel(0, 0), rgb(255, 255, 255));
    EXPECT_EQ(d.bitmap.pixel(1, 0), rgb(128, 128, 128));
    EXPECT_EQ(d.bitmap.pixel(2, 0), rgb(0, 0, 0));  // 128 / 257 rounds down
    EXPECT_EQ(d.bitmap.pixel(3, 0), rgb(1, 1, 1));  // 129 / 257 rounds up
}

// Extra channels are transparency only when the layer count is negative.
struct AlphaRule {
    const char* name;
    int mode;
    int channels;
    // Contents of the layer section; an empty value writes a section of length zero, so there is
    // no count to mark transparency.
    Bytes layers;
    bool alpha;
};

std::ostream& operator<<(std::ostream& os, const AlphaRule& r) { return os << r.name; }

class PsdAlphaRule : public testing::TestWithParam<AlphaRule> {};

TEST_P(PsdAlphaRule, FirstExtraChannel)
{
    const AlphaRule& r = GetParam();
    // The number of colour planes, which is also the index of the first extra channel.
    const int colour = r.mode == 1 ? 1 : 3;
    Psd p;
    p.mode = r.mode;
    p.channels = r.channels;
    p.width = 2;
    p.layers = r.layers;
    // Each plane has its own values, so a mixed-up plane is noticed. The first pixel holds 10, 50
    // and 90 for RGB, then 130 and 170 in the extra channels.
    for (int c = 0; c < r.channels; ++c) {
        p.data.push_back(std::uint8_t(10 + c * 40));
        p.data.push_back(std::uint8_t(20 + c * 40));
    }
    const Decoded d = decodeOk(p);
    EXPECT_EQ(d.bitDepth, r.alpha ? 32 : colour == 1 ? 8 : 24);
    // Expects the first extra channel: 130 for RGB and 50 for grey. With two extras, a reader that
    // took the last one would give 170.
    const std::uint32_t a0 = r.alpha ? std::uint32_t(10 + colour * 40) : 255;
    const std::uint32_t first = d.bitmap.pixel(0, 0);
    EXPECT_EQ(alphaOf(first), a0);
    EXPECT_EQ(redOf(first), 10u);
    EXPECT_EQ(blueOf(first), colour == 1 ? 10u : 90u);
}

// The sign of the count matters, not its size, so -2 marks transparency as -1 does. A negative
// count without an extra channel still gives an opaque picture.
INSTANTIATE_TEST_SUITE_P(
    Layers, PsdAlphaRule,
    testing::Values(AlphaRule{"rgb_negative_count", 3, 4, layerCount(-1), true},
                    AlphaRule{"rgb_positive_count", 3, 4, layerCount(1), false},
                    AlphaRule{"rgb_no_layer_section", 3, 5, {}, false},
                    AlphaRule{"rgb_negative_count_no_extra", 3, 3, layerCount(-1), false},
                    AlphaRule{"grey_negative_count", 1, 2, layerCount(-2), true},
                    AlphaRule{"rgb_two_extras", 3, 5, layerCount(-1), true}),
    [](const auto& info) { return testName(info.param.name); });

TEST(PsdDecoder, PackBitsNoOpsAndTrailingBytes)
{
    // 4x1 grey: -128 does nothing, a repeat of 3, a literal of 1, then a spare byte.
    Psd p;
    p.channels = 1;
    p.mode = 1;
    p.width = 4;
    p.compression = 1;
    // A header byte n above 0x80 repeats the next byte 257 - n times, so FE gives three pixels of
    // 50. The row's count includes the final 00, which would start a literal without data;
    // decoding must stop once four pixels are filled and skip to the end of the row.
    p.data = packed({{0x80, 0xFE, 50, 0x00, 60, 0x00}});
    const Decoded d = decodeOk(p);
    EXPECT_EQ(d.bitmap.pixel(0, 0), rgb(50, 50, 50));
    EXPECT_EQ(d.bitmap.pixel(2, 0), rgb(50, 50, 50));
    EXPECT_EQ(d.bitmap.pixel(3, 0), rgb(60, 60, 60));
}

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

Psd with(Psd p, void (*change)(Psd&))
{
    // Works on its own copy, so one base description serves many rows without a change leaking
    // into the next.
    change(p);
    return p;
}

Bytes cut(Bytes b, std::size_t size)
{
    // Meant for shrinking; a size above the current one would append zero bytes.
    b.resize(size);
    return b;
}

TEST(PsdBroken, EveryTruncationOfAWrittenFileFails)
{
    const Bitmap src = writeSource({32, 9, 4, true});
    const Bytes bytes = test::encodeToBytes(encodePsd, SaveImage::prepare(src, 32).take());
    // Tries each length from 0 up to one byte short of the file. Even the last must fail, because
    // the final packed row runs to the very end of the file.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        auto back = decode(cut(bytes, size));
        EXPECT_FALSE(back) << "decoded " << size << " of " << bytes.size() << " bytes";
    }
}

}  // namespace

std::vector<test::BrokenFile> psdBrokenFiles()
{
    Psd rgb;  // 2x1 RGB, raw
    rgb.data = {1, 2, 3, 4, 5, 6};
    Psd rle = rgb;  // 2x1 RGB, PackBits
    rle.compression = 1;
    // Each row is a literal header of 1, meaning two bytes follow, and then the two pixels of one
    // plane.
    rle.data = packed({{1, 1, 2}, {1, 3, 4}, {1, 5, 6}});
    Psd wide = rle;  // claims 30000 pixels a row with three-byte rows
    // At 128 pixels a run, 30000 pixels need at least 235 runs of two bytes, so a three-byte row
    // can be refused before unpacking.
    wide.width = 30000;
    Psd big = rgb;  // claims 30000x8000 raw with six bytes of pixels
    big.width = 30000;
    // Raw RGB of this size needs 30000 * 8000 * 3 = 720000000 bytes. The size passes the pixel
    // limit, so the failure must come from comparing that need with the six bytes present.
    big.height = 8000;
    const Bytes valid = build(rgb);
    // Ends with a 6-byte count table and 9 bytes of rows. Cutting 9 + 1 bytes therefore leaves the
    // table one byte short, while cutting one byte leaves the last row incomplete.
    const Bytes validRle = build(rle);
    // The offset of the layer section's length in a file without colour data or resources.
    constexpr std::size_t kLayerLength = 26 + 4 + 4;

    // Most rows change one thing in a valid file, so the expected text belongs to that fault.
    // Cutting at kLayerLength + 4 keeps the section lengths but no compression field. With nine
    // channels the count table needs 18 bytes where 15 follow, and a row 300 wide needs at least
    // three runs, or six bytes, where it has two.
    return test::brokenFiles("psd", decodePsd, {
        {"empty", "8BPS", {}},
        {"no_signature", "8BPS", Bytes(40, '8')},
        {"header_truncated", "header truncated", cut(valid, 20)},
        {"large_document", "PSB", build(with(rgb, [](Psd& p) { p.version = 2; }))},
        {"version_3", "version 3", build(with(rgb, [](Psd& p) { p.version = 3; }))},
        {"no_channels", "0 channels", build(with(rgb, [](Psd& p) { p.channels = 0; }))},
        {"too_many_channels", "57 channels", build(with(rgb, [](Psd& p) { p.channels = 57; }))},
        {"zero_width", "size 0x1", build(with(rgb, [](Psd& p) { p.width = 0; }))},
        {"too_high", "size 2x30001", build(with(rgb, [](Psd& p) { p.height = 30001; }))},
        {"huge_width", "size 4294967295x1", build(with(rgb, [](Psd& p) { p.width = 0xFFFFFFFF; }))},
        {"32_bits", "32 bits", build(with(rgb, [](Psd& p) { p.depth = 32; }))},
        {"4_bits", "4 bits", build(with(rgb, [](Psd& p) { p.depth = 4; }))},
        {"lab_mode", "colour mode 9", build(with(rgb, [](Psd& p) { p.mode = 9; }))},
        {"multichannel_mode", "colour mode 7", build(with(rgb, [](Psd& p) { p.mode = 7; }))},
        {"bitmap_at_8_bits", "bitmap mode with 8", build(with(rgb, [](Psd& p) { p.mode = 0; }))},
        {"indexed_at_16_bits", "indexed colour with 16",
         build(with(rgb, [](Psd& p) { p.mode = 2, p.depth = 16, p.colourData = Bytes(768, 0); }))},
        {"rgb_with_two_channels", "2 channels for colour mode 3", build(with(rgb, [](Psd& p) { p.channels = 2; }))},
        {"cmyk_with_three_channels", "3 channels", build(with(rgb, [](Psd& p) { p.mode = 4; }))},
        {"indexed_without_palette", "768-byte palette",
         build(with(rgb, [](Psd& p) { p.mode = 2, p.channels = 1, p.colourData = Bytes(767, 0); }))},
        {"colour_data_past_end", "colour mode data", [&] {
             Bytes b = valid;
             // Raises the highest byte of the colour data length to give 0x7F000000, far beyond
             // the 46 bytes of the file.
             b[26] = 0x7F;
             return b;
         }()},
        {"resources_past_end", "image resources", [&] {
             Bytes b = valid;
             // Lowest byte of the image resources length, which starts at 30; 200 bytes are
             // claimed where the file has 46 in all.
             b[30 + 3] = 200;
             return b;
         }()},
        {"layer_section_past_end", "layer and mask", [&] {
             Bytes b = valid;
             // Changes the length field alone and adds no content, so the section claims 200 bytes
             // that are not there.
             b[kLayerLength + 3] = 200;
             return b;
         }()},
        {"layer_info_past_section", "layer info",
         build(with(rgb, [](Psd& p) { p.layers = {0, 0, 0, 9, 0xFF, 0xFF, 0, 0}; }))},
        {"no_image_data", "image data missing", cut(valid, kLayerLength + 4)},
        {"zip_compression", "zip", build(with(rgb, [](Psd& p) { p.compression = 2; }))},
        {"compression_7", "compression 7", build(with(rgb, [](Psd& p) { p.compression = 7; }))},
        {"raw_truncated", "truncated (5 of 6", cut(valid, valid.size() - 1)},
        {"raw_alpha_truncated", "truncated (6 of 8",
         build(with(rgb, [](Psd& p) { p.channels = 4, p.layers = layerCount(-1); }))},
        {"count_table_truncated", "byte-count table", cut(validRle, validRle.size() - 9 - 1)},
        {"count_table_of_extra_channels_missing", "byte-count table",
         build(with(rle, [](Psd& p) { p.channels = 9; }))},
        {"row_past_end", "runs past the end", cut(validRle, validRle.size() - 1)},
        {"wide_picture_small_rows", "cannot hold", build(wide)},
        {"huge_raw_picture", "truncated (6 of 720000000", build(big)},
        {"over_the_pixel_limit", "30000x30000 is out of range",
         build(with(rgb, [](Psd& p) { p.width = 30000, p.height = 30000; }))},
        {"row_too_short_for_width", "cannot hold",
         build(with(rle, [](Psd& p) { p.width = 300, p.data = packed({{0xFF, 1}, {0xFF, 2}, {0xFF, 3}}); }))},
        {"repeat_crosses_row", "crosses the end of its row",
         build(with(rle, [](Psd& p) { p.data = packed({{0xFE, 1}, {1, 3, 4}, {1, 5, 6}}); }))},
        {"literal_crosses_row", "crosses the end of its row",
         build(with(rle, [](Psd& p) { p.data = packed({{2, 1, 2, 3}, {1, 3, 4}, {1, 5, 6}}); }))},
        {"row_ends_short", "packed row ends",
         build(with(rle, [](Psd& p) { p.data = packed({{0, 1}, {1, 3, 4}, {1, 5, 6}}); }))},
        {"literal_truncated", "literal run truncated",
         build(with(rle, [](Psd& p) { p.data = packed({{1, 1}, {1, 3, 4}, {1, 5, 6}}); }))},
        {"repeat_truncated", "packed run truncated",
         build(with(rle, [](Psd& p) { p.data = packed({{0x80, 0xFF}, {1, 3, 4}, {1, 5, 6}}); }))},
    });
}

}  // namespace vantelo::codecs
