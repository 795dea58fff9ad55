// Targa reading and writing: round trips at every save depth, files written by
// another program, hand-made files for the variants no program writes, and
// broken files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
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

// The round trips, the fixtures and the hand-made files in this namespace decode through here, so
// encoder output and hand-built bytes take the same way into decodeTga.
Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeTga, bytes); }

// Alpha is fixed at 255, so comparing a decoded pixel with rgb(...) also checks that it came back
// opaque. Taking int lets callers pass plain arithmetic such as 36 * x; the values must stay
// within 0 to 255.
std::uint32_t rgb(int r, int g, int b) { return argb(255, std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)); }

// ---------------------------------------------------------------------------
// Round trips: decode(encode(x)) is the reduced picture.

struct TgaWrite {
    // Handed to SaveImage::prepare as the depth to reduce to. It is not the depth of the file:
    // anything other than 32 is expected to be stored with 24 bits.
    int depth;
    int width;
    int height;
    bool alpha;  // 32 bits: alpha varying by position, down to 0
};

// The text also becomes part of the test's name, as in 32bit_260x3_alpha. GoogleTest accepts only
// letters, digits and underscores there and wants names unique within the suite, so two cases must
// not print alike.
std::ostream& operator<<(std::ostream& os, const TgaWrite& w)
{
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "");
}

Bitmap sourcePicture(const TgaWrite& p)
{
    Bitmap src = test::makePositional(p.width, p.height);
    // Equal neighbours make run packets: every third column repeats its left one.
    for (int y = 0; y < p.height; ++y)
        for (int x = 1; x < p.width; ++x)
            if (x % 3 == 0)
                src.setPixel(x, y, src.pixel(x - 1, y));
    // Runs after the columns were copied and breaks up the equal neighbours again, because alpha
    // rises by 15 from one column to the next. Run packets are therefore exercised by the cases
    // without alpha. Bits above the top byte are shifted out: column 259 in row 2 gives 3887,
    // which is stored as 47.
    if (p.alpha)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                src.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) | (std::uint32_t(x * 15 + y) << 24));
    return src;
}

// Walks the run-length packets of a file this writer made; fails when a
// packet crosses a row end or the data does not end with the picture.
testing::AssertionResult packetsStayInRows(const Bytes& f, int width, int height, int pixelBytes)
{
    // The packets are taken to begin right after the 18-byte header, which holds only while the
    // encoder writes neither an image ID nor a colour map.
    std::size_t pos = 18;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            // Checked before each packet header, since a packet that claimed too many bytes may
            // have moved pos beyond the data.
            if (pos >= f.size())
                return testing::AssertionFailure() << "data ends in row " << y;
            // The low seven bits hold the pixel count less one: 0x80 is a run of 1 pixel, 0xFF a
            // run of 128.
            const int count = (f[pos] & 0x7F) + 1;
            // A run stores its pixel once, a literal packet stores each of its pixels. With 3
            // bytes per pixel, 0x82 advances by 4 bytes and 0x02 by 10, though both cover 3
            // pixels.
            pos += 1 + std::size_t((f[pos] & 0x80) ? 1 : count) * pixelBytes;
            x += count;
        }
        // The loop ends at the first x that reaches the width, so any other value means the last
        // packet carried pixels of the next row too.
        if (x != width)
            return testing::AssertionFailure() << "packet crosses the end of row " << y;
    }
    if (pos != f.size())
        return testing::AssertionFailure() << (f.size() - pos) << " bytes after the picture";
    return testing::AssertionSuccess();
}

class TgaRoundTrip : public testing::TestWithParam<TgaWrite> {};

TEST_P(TgaRoundTrip, DecodesToTheReducedPicture)
{
    const TgaWrite& p = GetParam();
    const Bitmap src = sourcePicture(p);
    // Reducing to the requested depth happens here, before the encoder sees the picture. The
    // encoder and the expected bitmap below both start from this one result.
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image) << image.error().message;

    const Bytes bytes = test::encodeToBytes(encodeTga, *image);
    // Has to stop the test on failure, because the header bytes at 2, 16 and 17 are indexed next.
    ASSERT_GT(bytes.size(), 18u);
    // Depths 1 to 16 limit the colours but not the file format: they are written as 24-bit true
    // colour and read back with a bitDepth of 24.
    const int bits = p.depth == 32 ? 32 : 24;
    EXPECT_EQ(bytes[2], 10) << "always run-length true colour";
    EXPECT_EQ(bytes[16], bits);
    // 0x20 puts the first pixel at the top left, and the low four bits count the alpha bits, so a
    // 32-bit file has 0x20 + 8 = 0x28.
    EXPECT_EQ(bytes[17], p.depth == 32 ? 0x28 : 0x20) << "top-left origin, alpha bits";
    EXPECT_TRUE(packetsStayInRows(bytes, p.width, p.height, bits / 8));

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, bits);
    // The comparison is with the reduced picture, not with src. Colours lost in the reduction are
    // no fault of the codec, which itself must lose nothing, hence the difference of 0.
    const Bitmap expected = reducedPicture(*image);
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
}

// The odd sizes have a purpose: a width of 1 leaves no neighbour in the row to form a run with,
// while 260 and 300 exceed two full packets of 128, so each row needs at least three.
INSTANTIATE_TEST_SUITE_P(EveryDepth, TgaRoundTrip,
                         testing::Values(TgaWrite{1, 17, 5, false}, TgaWrite{4, 17, 5, false},
                                         TgaWrite{8, 17, 5, false}, TgaWrite{15, 17, 5, false},
                                         TgaWrite{16, 17, 5, false}, TgaWrite{24, 17, 5, false},
                                         TgaWrite{24, 1, 7, false}, TgaWrite{24, 300, 2, false},
                                         TgaWrite{32, 17, 5, true}, TgaWrite{32, 17, 5, false},
                                         TgaWrite{32, 260, 3, true}),
                         [](const auto& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

TEST(TgaEncoder, LongRunsSplitIntoPacketsOf128)
{
    const Bitmap src = Bitmap::filled(300, 2, rgb(1, 2, 3)).take();
    // One colour throughout makes the output predictable to the byte: 18 for the header, then 2
    // rows of 3 packets with 4 bytes each, 42 in total.
    const Bytes bytes = test::encodeToBytes(encodeTga, src, 24);
    // Per row: 128 + 128 + 44, each a run packet of 4 bytes.
    ASSERT_EQ(bytes.size(), 18u + 2 * 3 * 4);
    // The packet headers lie 4 bytes apart, each followed by the 3 bytes of its colour. 0xFF is
    // the run flag plus 127, meaning 128 pixels.
    EXPECT_EQ(bytes[18], 0xFF);
    EXPECT_EQ(bytes[22], 0xFF);
    // The rest of the first row: 300 - 256 = 44 pixels, stored as 43. A run carried on into the
    // second row, which has the same colour, would show a larger count here.
    EXPECT_EQ(bytes[26], 0x80 | 43);
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(maxDifference(src, back->bitmap), 0) << firstDifference(src, back->bitmap);
}

TEST(TgaEncoder, RefusesPicturesWiderThanTheHeaderHolds)
{
    // The header holds the width in 16 bits, so 65536 is the first width that does not fit; its
    // low 16 bits would read as 0.
    const Bitmap src = Bitmap::filled(65536, 1, rgb(0, 0, 0)).take();
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Calls the encoder directly instead of through encodeToBytes, because the returned Status is
    // what is being tested.
    Status written = encodeTga(f, SaveImage::prepare(src, 24).take(), EncodeOptions{});
    // Closed before the assertions, since a failing ASSERT returns from the test at once and would
    // leave the file open.
    std::fclose(f);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("65535"), std::string::npos) << written.error().message;
}

// ---------------------------------------------------------------------------
// Files another program wrote (tests/fixtures/tga, see README.txt there): a
// 7x5 picture red = 36x, green = 60y, blue = 20(x+y); alpha 255 - 30x - 10y;
// grey 30x + 7y.

enum class Content { Colour, ColourAlpha, Grey, GreyAlpha };

std::uint32_t expectedPixel(Content c, int x, int y)
{
    // Over the 7x5 picture this runs from 255 down to 35 at (6, 4), so it never wraps and no pixel
    // is fully transparent. The opaque kinds leave it unused.
    const std::uint32_t a = std::uint32_t(255 - 30 * x - 10 * y);
    // The largest grey is 180 + 28 = 208, and the colour channels peak at 216, 240 and 200, so all
    // of them fit a byte without clamping.
    const int g = 30 * x + 7 * y;
    switch (c) {
    case Content::Colour:
        return rgb(36 * x, 60 * y, 20 * (x + y));
    case Content::ColourAlpha:
        return argb(a, 36 * x, 60 * y, 20 * (x + y));
    case Content::Grey:
        return rgb(g, g, g);
    default:
        return argb(a, g, g, g);
    }
}

struct TgaFixture {
    const char* file;
    // The bitDepth the decoder must report: 8 for palette and plain grey files, but 32 for grey
    // with alpha.
    int depth;
    Content content;
};

// Lets GoogleTest print the file name as the parameter when a case fails.
std::ostream& operator<<(std::ostream& os, const TgaFixture& f) { return os << f.file; }

class TgaFixtures : public testing::TestWithParam<TgaFixture> {};

TEST_P(TgaFixtures, DecodesEveryPixel)
{
    const TgaFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("tga/") + f.file);
    // Tells an absent fixture apart from a decoder fault; without it, empty bytes would show up as
    // a decoding error.
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // Both sizes are asserted, not merely expected, because the loops below read 7x5 pixels
    // whatever the bitmap's real size.
    ASSERT_EQ(back->bitmap.width(), 7);
    ASSERT_EQ(back->bitmap.height(), 5);
    EXPECT_EQ(back->bitDepth, f.depth);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), expectedPixel(f.content, x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(OtherWriters, TgaFixtures,
                         testing::Values(TgaFixture{"pil_rgb_raw.tga", 24, Content::Colour},
                                         TgaFixture{"pil_rgb_rle.tga", 24, Content::Colour},
                                         TgaFixture{"pil_rgba_raw.tga", 32, Content::ColourAlpha},
                                         TgaFixture{"pil_rgba_rle_topleft.tga", 32, Content::ColourAlpha},
                                         TgaFixture{"pil_palette_raw.tga", 8, Content::Colour},
                                         TgaFixture{"pil_palette_rle.tga", 8, Content::Colour},
                                         TgaFixture{"pil_grey_raw.tga", 8, Content::Grey},
                                         TgaFixture{"pil_grey_rle_topleft.tga", 8, Content::Grey},
                                         TgaFixture{"pil_grey_alpha.tga", 32, Content::GreyAlpha}),
                         [](const auto& info) {
                             // The dot of the extension is not allowed in a test name, so
                             // pil_rgb_raw.tga becomes pil_rgb_raw_tga.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Files built here, for the variants no program at hand writes.

struct Head {
    // The defaults describe an uncompressed 24-bit picture of one pixel, and a test names only the
    // fields it changes. Designated initialisers must follow the order of declaration, so moving a
    // field here breaks the calls that use it.
    int idLength = 0;
    int mapType = 0;
    int type = 2;
    int mapFirst = 0;
    int mapLength = 0;
    int mapBits = 0;
    int width = 1;
    int height = 1;
    int bits = 24;
    // The low four bits count the alpha bits; 0x10 means columns run right to left, 0x20 means
    // rows run top to bottom. With 0 the first file pixel is at the bottom left.
    int descriptor = 0;
};

Bytes tgaFile(const Head& h, const Bytes& rest)
{
    // Two-byte fields go low byte first: a mapLength of 300 becomes 44, 1. The four zeros are the
    // x and y origin. Values are cut to their low bits, not checked, so out-of-range headers can
    // be built on purpose.
    Bytes f = {std::uint8_t(h.idLength),
               std::uint8_t(h.mapType),
               std::uint8_t(h.type),
               std::uint8_t(h.mapFirst),
               std::uint8_t(h.mapFirst >> 8),
               std::uint8_t(h.mapLength),
               std::uint8_t(h.mapLength >> 8),
               std::uint8_t(h.mapBits),
               0,
               0,
               0,
               0,
               std::uint8_t(h.width),
               std::uint8_t(h.width >> 8),
               std::uint8_t(h.height),
               std::uint8_t(h.height >> 8),
               std::uint8_t(h.bits),
               std::uint8_t(h.descriptor)};
    // Holds whatever follows the header, in file order: image ID, colour map, pixels. Its length
    // is not compared with the header, which is what lets the broken files promise more than they
    // contain.
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

// The pixels of a decoded picture, top-down.
std::vector<std::uint32_t> pixelsOf(const Bitmap& b)
{
    // Relies on the bitmap keeping its rows one after another without padding, so that
    // pixelCount() values from data() are the whole picture.
    return std::vector<std::uint32_t>(b.data(), b.data() + b.pixelCount());
}

TEST(TgaDecoder, ColourMapHonoursTheFirstEntryIndex)
{
    // Map entries 5, 6, 7 (16 bits, 5-5-5); index 4 is before them, 8 past them.
    const Bytes rest = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00,  // red, green, blue
                        5,    6,    7,    4,    8,    255};
    // The stored index counts from mapFirst: index 6 is entry 6 - 5 = 1, green. The map takes 3
    // entries of 2 bytes, and the six index bytes follow it.
    auto back = decode(tgaFile({.mapType = 1, .type = 1, .mapFirst = 5, .mapLength = 3, .mapBits = 16, .width = 6,
                                .bits = 8},
                               rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 8);
    // Indices 4, 8 and 255 lie outside the map; they must give opaque black rather than an error
    // or a read beyond the entries.
    const std::vector<std::uint32_t> expected = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255),
                                                 rgb(0, 0, 0),   rgb(0, 0, 0),   rgb(0, 0, 0)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(TgaDecoder, ColourMapOf32BitEntriesKeepsTheirAlpha)
{
    // Two entries B, G, R, A; run-length indices; descriptor: 8 alpha bits.
    const Bytes rest = {10, 20, 30, 128, 40, 50, 60, 0,  //
                        0x81, 0, 0x00, 1};
    // Type 9 is the run-length form of a colour-mapped picture, so packets carry indices: 0x81, 0
    // is entry 0 twice, and 0x00, 1 is a literal of one pixel with entry 1.
    auto back = decode(tgaFile({.mapType = 1, .type = 9, .mapLength = 2, .mapBits = 32, .width = 3, .bits = 8,
                                .descriptor = 8},
                               rest));
    ASSERT_TRUE(back) << back.error().message;
    const std::vector<std::uint32_t> expected = {argb(128, 30, 20, 10), argb(128, 30, 20, 10), argb(0, 60, 50, 40)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(TgaDecoder, ColourMapOf24BitEntriesAfterAnImageId)
{
    // Three bytes of image ID before the map.
    const Bytes rest = {'a', 'b', 'c', 1, 2, 3, 4, 5, 6, 1, 0};
    // The indices 1, 0 pick the entries in reverse, so the expected colours start with the second
    // one. If the ID were not skipped, its letters would be read as the first map entry.
    auto back =
        decode(tgaFile({.idLength = 3, .mapType = 1, .type = 1, .mapLength = 2, .mapBits = 24, .width = 2, .bits = 8},
                       rest));
    ASSERT_TRUE(back) << back.error().message;
    const std::vector<std::uint32_t> expected = {rgb(6, 5, 4), rgb(3, 2, 1)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(TgaDecoder, TrueColourIgnoresAColourMapItDoesNotUse)
{
    // Six bytes of map, then the single pixel 1, 2, 3. A decoder that did not step over the map
    // would return 9, 9, 9.
    const Bytes rest = {9, 9, 9, 9, 9, 9, 1, 2, 3};
    auto back = decode(tgaFile({.mapType = 1, .type = 2, .mapLength = 2, .mapBits = 24, .width = 1}, rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(0, 0), rgb(3, 2, 1));
}

struct SixteenBits {
    const char* name;
    int bits;
    int descriptor;
    std::vector<std::uint32_t> expected;
};

class TgaSixteenBits : public testing::TestWithParam<SixteenBits> {};

TEST_P(TgaSixteenBits, AttributeBitIsAlphaOnlyWhenTheDescriptorSaysSo)
{
    // 0xFC00: attribute set, red; 0x03E0: attribute clear, green; 0x8421: set, 1,1,1.
    const Bytes rest = {0x00, 0xFC, 0xE0, 0x03, 0x21, 0x84};
    // The same three pixels serve each variant; only the header's bits and descriptor change, so
    // any difference in the result comes from these.
    auto back = decode(tgaFile({.width = 3, .bits = GetParam().bits, .descriptor = GetParam().descriptor}, rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, GetParam().bits);
    EXPECT_EQ(pixelsOf(back->bitmap), GetParam().expected);
}

// Five-bit channels widen to eight bits, 1 becoming 8 and 31 becoming 255. With one alpha bit a
// clear attribute gives alpha 0 but leaves the green in place; in the other two variants the bit
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    Variants, TgaSixteenBits,
    testing::Values(SixteenBits{"sixteen_one_alpha_bit", 16, 1,
                                {argb(255, 255, 0, 0), argb(0, 0, 255, 0), argb(255, 8, 8, 8)}},
                    SixteenBits{"sixteen_no_alpha_bits", 16, 0,
                                {rgb(255, 0, 0), rgb(0, 255, 0), rgb(8, 8, 8)}},
                    SixteenBits{"fifteen", 15, 0, {rgb(255, 0, 0), rgb(0, 255, 0), rgb(8, 8, 8)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Origin {
    const char* name;
    int descriptor;
    std::vector<int> order;  // file pixel at each bitmap position, top-down
};

class TgaOrigins : public testing::TestWithParam<Origin> {};

TEST_P(TgaOrigins, PixelsLandWhereTheOriginPutsThem)
{
    // 3x2 grey, file pixels 0..5 as grey 10, 20, ..., 60; raw and run-length.
    const Bytes raw = {10, 20, 30, 40, 50, 60};
    // One literal packet of 6 pixels covers both rows, so the origin has to be applied per pixel
    // position and not per packet.
    const Bytes rle = {0x05, 10, 20, 30, 40, 50, 60};
    // Type 3 is raw grey and type 11 its run-length form; both must put the pixels in the same
    // places.
    for (const auto& [type, rest] : {std::pair{3, raw}, std::pair{11, rle}}) {
        auto back = decode(tgaFile({.type = type, .width = 3, .height = 2, .bits = 8,
                                    .descriptor = GetParam().descriptor},
                                   rest));
        ASSERT_TRUE(back) << back.error().message;
        std::vector<std::uint32_t> expected;
        // For bottom_left the order starts with 3, so the top left pixel is expected to be raw[3],
        // grey 40: the file's second row is the top one.
        for (int i : GetParam().order)
            expected.push_back(rgb(raw[i], raw[i], raw[i]));
        EXPECT_EQ(pixelsOf(back->bitmap), expected) << "type " << type;
    }
}

//   file order 0 1 2 / 3 4 5
INSTANTIATE_TEST_SUITE_P(Descriptor, TgaOrigins,
                         testing::Values(Origin{"bottom_left", 0x00, {3, 4, 5, 0, 1, 2}},
                                         Origin{"top_left", 0x20, {0, 1, 2, 3, 4, 5}},
                                         Origin{"bottom_right", 0x10, {5, 4, 3, 2, 1, 0}},
                                         Origin{"top_right", 0x30, {2, 1, 0, 5, 4, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TgaDecoder, RunLengthPacketsMayCrossRows)
{
    // 2x3 top-left: a run of 3 and a literal of 3, each crossing a row end.
    const Bytes rest = {0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The run fills row 0 and the first pixel of row 1, the literal takes the second pixel of row
    // 1 and all of row 2. The encoder here ends packets at row ends, so only a hand-made file
    // reaches this case.
    auto back = decode(tgaFile({.type = 10, .width = 2, .height = 3, .descriptor = 0x20}, rest));
    ASSERT_TRUE(back) << back.error().message;
    const std::vector<std::uint32_t> expected = {rgb(3, 2, 1),  rgb(3, 2, 1),   rgb(3, 2, 1),
                                                 rgb(6, 5, 4),  rgb(9, 8, 7),   rgb(12, 11, 10)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(TgaDecoder, ThirtyTwoBitsWithZeroAlphaEverywhereIsOpaque)
{
    const Bytes rest = {10, 20, 30, 0, 40, 50, 60, 0};
    // The descriptor promises 8 alpha bits, yet both values are 0. Taken literally the picture
    // would be invisible, so the alpha is expected to be dropped and the pixels made opaque.
    auto back = decode(tgaFile({.width = 2, .bits = 32, .descriptor = 8}, rest));
    ASSERT_TRUE(back) << back.error().message;
    const std::vector<std::uint32_t> expected = {rgb(30, 20, 10), rgb(60, 50, 40)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(TgaDecoder, ThirtyTwoBitsWithoutAlphaBitsIsOpaque)
{
    const Bytes rest = {10, 20, 30, 7, 40, 50, 60, 0};
    // With no alpha bits declared, the fourth byte has no meaning, and the 7 must not turn up as
    // alpha.
    auto back = decode(tgaFile({.width = 2, .bits = 32, .descriptor = 0}, rest));
    ASSERT_TRUE(back) << back.error().message;
    const std::vector<std::uint32_t> expected = {rgb(30, 20, 10), rgb(60, 50, 40)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(TgaDecoder, ThirtyTwoBitsWithSomeAlphaKeepsItAll)
{
    const Bytes rest = {10, 20, 30, 0, 40, 50, 60, 9};
    // A single non-zero alpha proves the channel is in use, so the first pixel keeps its 0. That
    // cannot be decided pixel by pixel; it depends on the whole picture.
    auto back = decode(tgaFile({.width = 2, .bits = 32, .descriptor = 8}, rest));
    ASSERT_TRUE(back) << back.error().message;
    const std::vector<std::uint32_t> expected = {argb(0, 30, 20, 10), argb(9, 60, 50, 40)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

}  // namespace

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

std::vector<test::BrokenFile> tgaBrokenFiles()
{
    // 4 x 2 pixels of 3 bytes need exactly 24, so the file is complete at 42 bytes. The cut rows
    // below take 17 bytes, one short of a header, or leave off the last pixel byte.
    const Bytes valid = tgaFile({.width = 4, .height = 2}, Bytes(24, 7));
    // The 26-byte footer of newer Targa files: two 4-byte offsets, both 0, then the signature.
    // sizeof sig counts the terminating zero, which belongs to the signature.
    const Bytes footer = [] {
        Bytes f(8, 0);
        const char sig[] = "TRUEVISION-XFILE.";
        f.insert(f.end(), sig, sig + sizeof sig);
        return f;
    }();
    // Four pixel bytes are missing, but the footer brings the file past the size it needs. Only a
    // decoder that recognises the footer notices that the pixels ran out.
    Bytes rawCutByFooter = tgaFile({.width = 4, .height = 2}, Bytes(20, 7));
    rawCutByFooter.insert(rawCutByFooter.end(), footer.begin(), footer.end());
    // Overrun rows carry enough data that only the packet's count is wrong: 0x84 is a run of 5 in
    // a picture of 4 pixels. The data that ends between packets covers 128 + 1 + 71 = 200 pixels,
    // precisely the first of two rows, so no packet is itself incomplete. The 16000x16000 row
    // passes the size limit but brings a single run of 128 pixels.
    return test::brokenFiles("tga", decodeTga, {
        {"empty", "header truncated", {}},
        {"header_cut_short", "header truncated", Bytes(valid.begin(), valid.begin() + 17)},
        {"colour_map_type_2", "colour-map type", tgaFile({.mapType = 2}, Bytes(3))},
        {"no_image_data", "without image data", tgaFile({.type = 0}, Bytes(3))},
        {"type_32_huffman", "image type 32", tgaFile({.type = 32}, Bytes(3))},
        {"type_4", "image type 4", tgaFile({.type = 4}, Bytes(3))},
        {"colour_mapped_without_a_map", "without a colour map", tgaFile({.type = 1, .bits = 8}, Bytes(3))},
        {"colour_mapped_with_24_bit_indices", "24-bit indices",
         tgaFile({.mapType = 1, .type = 1, .mapLength = 1, .mapBits = 24}, Bytes(6))},
        {"map_entries_of_8_bits", "8 bits",
         tgaFile({.mapType = 1, .type = 1, .mapLength = 1, .mapBits = 8, .bits = 8}, Bytes(3))},
        {"true_colour_of_8_bits", "8 bits per pixel", tgaFile({.bits = 8}, Bytes(3))},
        {"grey_of_24_bits", "24 bits per pixel", tgaFile({.type = 3}, Bytes(3))},
        {"width_zero", "0x1", tgaFile({.width = 0}, Bytes(3))},
        {"height_zero", "1x0", tgaFile({.height = 0}, Bytes(3))},
        {"image_id_past_the_end", "image ID", tgaFile({.idLength = 200}, Bytes(3))},
        {"colour_map_past_the_end", "colour map truncated",
         tgaFile({.mapType = 1, .type = 1, .mapLength = 300, .mapBits = 24, .bits = 8}, Bytes(30))},
        {"huge_size", "out of range", tgaFile({.width = 65535, .height = 65535}, Bytes(64))},
        {"raw_pixels_cut_short", "truncated", Bytes(valid.begin(), valid.end() - 1)},
        {"raw_pixels_run_into_the_footer", "truncated", rawCutByFooter},
        {"allowed_size_without_its_pixels", "truncated", tgaFile({.type = 10, .width = 16000, .height = 16000},
                                                                 {0xFF, 1, 2, 3})},
        {"run_past_the_picture", "past the end",
         tgaFile({.type = 10, .width = 2, .height = 2}, {0x84, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"literal_past_the_picture", "past the end",
         tgaFile({.type = 11, .width = 2, .height = 2, .bits = 8}, {0x04, 1, 2, 3, 4, 5})},
        {"run_length_data_ends_between_packets", "truncated",
         tgaFile({.type = 11, .width = 200, .height = 2, .bits = 8}, {0xFF, 1, 0x80, 2, 0xC6, 3})},
        {"run_length_literal_cut_short", "truncated",
         tgaFile({.type = 11, .width = 4, .height = 1, .bits = 8}, {0x03, 1, 2, 3})},
        {"run_length_run_without_its_pixel", "truncated",
         tgaFile({.type = 10, .width = 4, .height = 1}, {0x00, 1, 2, 3, 0x82, 1})},
    });
}

}  // namespace vantelo::codecs
