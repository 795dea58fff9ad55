// BMP reading and writing: round trips at every save depth, hand-made files of
// each header generation and pixel layout, and broken files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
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

// Binds the shared test helper to the BMP encoder, so the round trips below go through the codec
// functions themselves and not through a file on disk.
Bytes encodeToBytes(const SaveImage& image) { return test::encodeToBytes(encodeBmp, image); }

Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeBmp, bytes); }

// Reads four bytes, lowest first, from offset at. The indexing is unchecked, so the caller must
// know that at + 3 lies inside b. The top byte is widened to unsigned before its shift, because a
// byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// ---------------------------------------------------------------------------
// Round trips: decode(encode(x)) is the reduced picture and reports its depth.

struct BmpWrite {
    // Bits per pixel asked of SaveImage::prepare and expected back from the decoder. 15 and 16 are
    // separate cases, so a decoder that reported both as 16 would fail.
    int depth;
    int width;
    int height;
    bool alpha;  // 32 bits: alpha varying by position, down to 0
};

// The text doubles as the test's name suffix, so it may hold only letters, digits and underscores
// and must differ for each case. The two 17x5 cases at 32 bits are told apart by _alpha alone.
std::ostream& operator<<(std::ostream& os, const BmpWrite& w)
{
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "");
}

class BmpRoundTrip : public testing::TestWithParam<BmpWrite> {};

TEST_P(BmpRoundTrip, DecodesToTheReducedPicture)
{
    const BmpWrite& p = GetParam();
    Bitmap src = test::makePositional(p.width, p.height);
    // Alpha is x * 15 + y, which runs from 0 at the top left to 16 * 15 + 4 = 244 in the 17x5
    // case. A wider picture could pass 255, and the shift would then drop the high bits.
    if (p.alpha)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                src.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) | (std::uint32_t(x * 15 + y) << 24));
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image) << image.error().message;

    const Bytes bytes = encodeToBytes(*image);
    // 54 is the 14-byte file header plus a 40-byte info header. The assertion stops the test here,
    // which also keeps the le32 read at offset 2 within the data.
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(le32(bytes, 2), bytes.size()) << "file size field";

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, p.depth);
    // The comparison is with the picture after reduction to the save depth, not with src, since
    // low depths lose colours before the encoder sees them. What is left must survive exactly,
    // hence a difference of 0.
    const Bitmap expected = reducedPicture(*image);
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
}

// The sizes exercise partly filled bytes and row padding to 4 bytes. At 1 bit, 17 pixels take 3
// bytes padded to 4, and 33 take 5 padded to 8. At 4 bits, 17 pixels take 9 bytes padded to 12. At
// 24 bits, a width of 1 takes 3 bytes padded to 4.
INSTANTIATE_TEST_SUITE_P(EveryDepth, BmpRoundTrip,
                         testing::Values(BmpWrite{1, 17, 5, false}, BmpWrite{1, 33, 3, false},
                                         BmpWrite{4, 17, 5, false}, BmpWrite{4, 3, 2, false},
                                         BmpWrite{8, 17, 5, false}, BmpWrite{8, 1, 1, false},
                                         BmpWrite{15, 17, 5, false}, BmpWrite{16, 17, 5, false},
                                         BmpWrite{24, 17, 5, false}, BmpWrite{24, 1, 7, false},
                                         BmpWrite{32, 17, 5, true}, BmpWrite{32, 17, 5, false}),
                         [](const auto& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

// ---------------------------------------------------------------------------
// Hand-made files (tests/fixtures/bmp), each checked pixel by pixel.

std::uint32_t rgb(int r, int g, int b) { return argb(255, std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)); }

// A top-down picture from palette indices; indices past the palette are black.
std::vector<std::uint32_t> fromIndices(const std::vector<std::uint32_t>& palette, const std::vector<int>& indices)
{
    // Keeps the order of the indices, so callers list them row by row from the top. The cast to
    // size_t turns a negative index into a huge one, which therefore also comes out black.
    std::vector<std::uint32_t> out;
    for (int i : indices)
        out.push_back(std::size_t(i) < palette.size() ? palette[i] : rgb(0, 0, 0));
    return out;
}

std::vector<std::uint32_t> expectedRle8()
{
    const std::vector<std::uint32_t> pal = {rgb(0x20, 0x20, 0x20), rgb(200, 0, 0), rgb(0, 180, 0), rgb(0, 0, 160),
                                            rgb(255, 255, 255)};
    // Top row last in the file; the delta skipped the rest of row 2 and the
    // start of row 1, which keep palette entry 0.
    return fromIndices(pal, {1, 2, 3, 4, 4, 4, 4,  //
                             0, 0, 0, 0, 0, 2, 2,  //
                             3, 3, 0, 0, 0, 0, 0,  //
                             1, 1, 1, 2, 3, 2, 3});
}

std::vector<std::uint32_t> expectedRle4()
{
    // Nine entries computed by formula; the mask keeps blue within a byte. Entry 3 is red 84,
    // green 171 and blue 291 & 255 = 35.
    std::vector<std::uint32_t> pal;
    for (int i = 0; i < 9; ++i)
        pal.push_back(rgb(i * 28, 255 - i * 28, (i * 97) & 255));
    return fromIndices(pal, {8, 0, 8, 0, 8, 0, 8, 0, 8,  //
                             1, 2, 3, 4, 5, 7, 7, 7, 7,  //
                             1, 2, 1, 2, 1, 3, 4, 5, 6});
}

std::vector<std::uint32_t> expectedOs2Core()
{
    std::vector<std::uint32_t> pal;
    for (int i = 0; i < 6; ++i)
        pal.push_back(rgb(i * 40 + 10, 200 - i * 30, i * 15 + 5));
    // Six palette entries: index 7 is past them.
    return fromIndices(pal, {0, 1, 2, 3, 4, 5, 7, 5, 0, 1, 2, 2, 3, 3, 4});
}

std::vector<std::uint32_t> expectedOs2v2()
{
    return fromIndices({rgb(250, 10, 10), rgb(10, 250, 10), rgb(10, 10, 250)}, {0, 1, 2, 2, 1, 0});
}

// Red depends on x alone and green on y alone, so a flipped or shifted picture cannot match. The
// last pixel, x = 4 and y = 2, is rgb(170, 140, 13).
std::vector<std::uint32_t> expectedTopDown()
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            out.push_back(rgb(40 * x + 10, 60 * y + 20, 7 + x + y));
    return out;
}

std::vector<std::uint32_t> expected565()
{
    // Splits a 16-bit word into 5 bits of red, 6 of green and 5 of blue. 0x0841 gives 1, 2, 1, and
    // 0x0020 gives only the lowest green bit, which a five-bit green would lose.
    auto c = [](std::uint32_t w) {
        return argb(255, expand5(w >> 11), expand6((w >> 5) & 63), expand5(w & 31));
    };
    return {c(0xF800), c(0x07E0), c(0x001F), c(0x0841), c(0xFFFF), c(0x0020)};
}

std::vector<std::uint32_t> expectedV5Alpha()
{
    // The third pixel has alpha 0 but keeps its blue. Pixels are compared as whole 32-bit values,
    // so a decoder that cleared the colour of transparent pixels would fail.
    return {argb(255, 255, 0, 0), argb(128, 0, 255, 0), argb(0, 0, 0, 255),
            argb(64, 10, 20, 30), argb(200, 40, 50, 60), argb(255, 70, 80, 90)};
}

struct BmpFixture {
    const char* file;
    int width;
    int height;
    int depth;
    // The function must return exactly width * height values, row by row; the test checks the
    // count before it indexes them.
    std::vector<std::uint32_t> (*expected)();  // top-down, 0xAARRGGBB
};

// Lets GoogleTest show a case by its file name; without it a failure would print the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const BmpFixture& f) { return os << f.file; }

class BmpFixtures : public testing::TestWithParam<BmpFixture> {};

TEST_P(BmpFixtures, DecodesEveryPixel)
{
    const BmpFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("bmp/") + f.file);
    // An empty result is taken as a missing fixture, so that a path problem is not reported as a
    // decoder error.
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // The size checks are assertions because the loops below read pixels by the fixture's own
    // width and height, and must not run on a picture of another size.
    ASSERT_EQ(back->bitmap.width(), f.width);
    ASSERT_EQ(back->bitmap.height(), f.height);
    EXPECT_EQ(back->bitDepth, f.depth);
    const std::vector<std::uint32_t> expected = f.expected();
    ASSERT_EQ(expected.size(), back->bitmap.pixelCount());
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), expected[std::size_t(y) * f.width + x]) << "at " << x << "," << y;
}

// The 565 file must report depth 16, while the 555 data in SixteenBitsWithoutMasksIs555 must
// report 15.
INSTANTIATE_TEST_SUITE_P(Variants, BmpFixtures,
                         testing::Values(BmpFixture{"rle8_delta.bmp", 7, 4, 8, expectedRle8},
                                         BmpFixture{"rle4.bmp", 9, 3, 4, expectedRle4},
                                         BmpFixture{"os2_core_4bit.bmp", 5, 3, 4, expectedOs2Core},
                                         BmpFixture{"os2v2_8bit.bmp", 3, 2, 8, expectedOs2v2},
                                         BmpFixture{"topdown_24.bmp", 5, 3, 24, expectedTopDown},
                                         BmpFixture{"bitfields_565.bmp", 3, 2, 16, expected565},
                                         BmpFixture{"v5_alpha_32.bmp", 3, 2, 32, expectedV5Alpha}),
                         [](const auto& info) {
                             // Test names allow no dots, so rle8_delta.bmp becomes rle8_delta_bmp.
                             // The cast to unsigned char is needed because isalnum is undefined
                             // for negative char values.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Files built here, for edge cases and broken files.

void put16(Bytes& b, std::uint32_t v)
{
    // Low byte first. Bits above 16 are dropped, which put32 relies on when it passes its whole
    // value for the lower half.
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    // The lower half goes first, so 0x11223344 is stored as 44 33 22 11.
    put16(b, v);
    put16(b, v >> 16);
}

// A 40-byte BITMAPINFOHEADER.
Bytes infoHeader(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                 std::uint32_t clrUsed = 0)
{
    Bytes h;
    put32(h, 40);
    // Width and height are signed in the file. The casts store negative values as two's
    // complement, so tests can ask for a negative width or INT32_MIN as height.
    put32(h, std::uint32_t(width));
    put32(h, std::uint32_t(height));
    put16(h, 1);
    put16(h, std::uint32_t(bits));
    put32(h, compression);
    put32(h, 0);
    put32(h, 0);
    put32(h, 0);
    put32(h, clrUsed);
    put32(h, 0);
    return h;
}

// File header + info header + whatever sits between it and the pixels + pixels.
// offBits below 0 means "right after the extra bytes".
Bytes bmpFile(const Bytes& header, const Bytes& extra, const Bytes& pixels, std::int64_t offBits = -1)
{
    Bytes f = {'B', 'M'};
    // Where the pixels really start: 14 + 40 = 54 with no extra bytes, or 62 with a two-entry
    // palette. The file size field uses this value even when offBits overrides the stored offset,
    // so such a file is wrong in one field only.
    const std::size_t off = 14 + header.size() + extra.size();
    put32(f, std::uint32_t(off + pixels.size()));
    put32(f, 0);
    put32(f, std::uint32_t(offBits < 0 ? std::int64_t(off) : offBits));
    f.insert(f.end(), header.begin(), header.end());
    f.insert(f.end(), extra.begin(), extra.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

Bytes palette(std::initializer_list<std::uint32_t> colours)
{
    Bytes p;
    // Each colour is given as 0xRRGGBB and stored as blue, green, red, 0, so 0x112233 becomes 33
    // 22 11 00. The mask keeps the fourth byte zero.
    for (std::uint32_t c : colours)
        put32(p, c & 0xFFFFFF);
    return p;
}

// With no alpha above 0 anywhere, the fourth byte counts as unused and the picture must come out
// opaque, not invisible. The next test covers the other side of this rule.
TEST(BmpDecoder, ThirtyTwoBitsWithZeroAlphaEverywhereIsOpaque)
{
    // 2x1 BI_RGB: B, G, R, 0.
    auto back = decode(bmpFile(infoHeader(2, 1, 32, 0), {}, {10, 20, 30, 0, 40, 50, 60, 0}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(0, 0), argb(255, 30, 20, 10));
    EXPECT_EQ(back->bitmap.pixel(1, 0), argb(255, 60, 50, 40));
    EXPECT_EQ(back->bitDepth, 32);
}

TEST(BmpDecoder, ThirtyTwoBitsWithSomeAlphaKeepsItAll)
{
    // One pixel with alpha 9 makes the zero alpha of the other one real.
    auto back = decode(bmpFile(infoHeader(2, 1, 32, 0), {}, {10, 20, 30, 0, 40, 50, 60, 9}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(0, 0), argb(0, 30, 20, 10));
    EXPECT_EQ(back->bitmap.pixel(1, 0), argb(9, 60, 50, 40));
}

TEST(BmpDecoder, SixteenBitsWithoutMasksIs555)
{
    // 0x7C00 red, 0x03E0 green, 0x0421 = 1,1,1; rows padded to 4 bytes.
    auto back = decode(bmpFile(infoHeader(3, 1, 16, 0), {}, {0x00, 0x7C, 0xE0, 0x03, 0x21, 0x04, 0, 0}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 15);
    EXPECT_EQ(back->bitmap.pixel(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(back->bitmap.pixel(1, 0), rgb(0, 255, 0));
    // A five-bit 1 becomes 8 in eight bits, so the scaling of small values is checked as well as
    // the full ones.
    EXPECT_EQ(back->bitmap.pixel(2, 0), rgb(8, 8, 8));
}

TEST(BmpDecoder, IndicesPastThePaletteAreBlack)
{
    // biClrUsed = 2: indices 2 and 200 have no entry.
    auto back = decode(bmpFile(infoHeader(4, 1, 8, 0, 2), palette({0x112233, 0x445566}), {0, 1, 2, 200}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(0, 0), rgb(0x11, 0x22, 0x33));
    EXPECT_EQ(back->bitmap.pixel(1, 0), rgb(0x44, 0x55, 0x66));
    EXPECT_EQ(back->bitmap.pixel(2, 0), rgb(0, 0, 0));
    EXPECT_EQ(back->bitmap.pixel(3, 0), rgb(0, 0, 0));
}

// The pixel offset is 14 + 40 + 4 = 58, which leaves room for one entry. Byte 0x40 holds the bits
// 0 and 1: the first pixel uses the blue entry, the second points past the palette and is black.
TEST(BmpDecoder, PaletteIsClampedToWhatTheFileHolds)
{
    // 1 bit with biClrUsed 0 asks for 2 entries; the pixels start after one.
    auto back = decode(bmpFile(infoHeader(2, 1, 1, 0), palette({0x0000FF}), {0x40, 0, 0, 0}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(0, 0), rgb(0, 0, 255));
    EXPECT_EQ(back->bitmap.pixel(1, 0), rgb(0, 0, 0));
}

TEST(BmpDecoder, RunLengthCodesOutsideThePictureAreDropped)
{
    // 3x2 RLE8: a run of 5 on a row 3 wide, a literal run of 4, then a delta
    // far below the bottom; nothing wraps onto the next row.
    const Bytes rle = {5, 1, 0, 0, 0, 4, 2, 2, 2, 2, 0, 2, 0, 200, 3, 1};
    auto back = decode(bmpFile(infoHeader(3, 2, 8, 1), palette({0x000000, 0xFF0000, 0x00FF00}), rle));
    ASSERT_TRUE(back) << back.error().message;
    for (int x = 0; x < 3; ++x) {
        // Rows are stored bottom first, so the first run is seen at y = 1 and the literal run at y
        // = 0.
        EXPECT_EQ(back->bitmap.pixel(x, 1), rgb(255, 0, 0)) << x;
        EXPECT_EQ(back->bitmap.pixel(x, 0), rgb(0, 255, 0)) << x;
    }
}

TEST(BmpDecoder, RunLengthDataEndingBetweenCodesKeepsThePixelsSoFar)
{
    // No end-of-bitmap: the second row keeps palette entry 0.
    auto back = decode(bmpFile(infoHeader(2, 2, 8, 1), palette({0x000000, 0xFF0000}), {2, 1}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(0, 1), rgb(255, 0, 0));
    EXPECT_EQ(back->bitmap.pixel(1, 1), rgb(255, 0, 0));
    EXPECT_EQ(back->bitmap.pixel(0, 0), rgb(0, 0, 0));
}

// The data is 7 bytes where two full rows would take 8. Only the last row may be short: the first
// still needs its padding byte, or the second would start in the wrong place.
TEST(BmpDecoder, LastRowMayLackItsPadding)
{
    // 24 bits, 1x2: rows padded to 4 bytes, the last row's padding cut off.
    auto back = decode(bmpFile(infoHeader(1, 2, 24, 0), {}, {1, 2, 3, 0, 4, 5, 6}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(0, 1), rgb(3, 2, 1));
    EXPECT_EQ(back->bitmap.pixel(0, 0), rgb(6, 5, 4));
}

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

Bytes withByte(Bytes b, std::size_t at, std::uint8_t v)
{
    // Works on its own copy, so one valid file can serve as the base for several broken ones. The
    // index is unchecked and must lie inside the file.
    b[at] = v;
    return b;
}

}  // namespace

// Stands outside the unnamed namespace so that the shared broken-file test can link to it. Each
// row should be wrong in one way only, or a different check may refuse it first and give another
// message.
std::vector<test::BrokenFile> bmpBrokenFiles()
{
    const Bytes grey2 = palette({0x000000, 0xFFFFFF});
    // A row is 8 * 3 = 24 bytes and needs no padding, so the file is 54 + 192 = 246 bytes. Cutting
    // 30 bytes off the end therefore removes real pixels, not padding that may be absent.
    const Bytes valid24 = bmpFile(infoHeader(8, 8, 24, 0), {}, Bytes(8 * 24, 7));
    Bytes masksOnly = bmpFile(infoHeader(2, 2, 16, 3), {}, {});
    // Six bytes hold one mask and half of the second. They are appended after bmpFile has filled
    // in its fields, so the pixel offset stays at 54, where the masks begin.
    masksOnly.insert(masksOnly.end(), {0x00, 0xF8, 0, 0, 0xE0, 0x07});
    Bytes os2Huffman = infoHeader(4, 4, 1, 3);
    // Turns the header into the 64-byte OS/2 kind, in which compression 3 means Huffman and not
    // bit masks. The size fits in its lowest byte, and the resize makes the header really that
    // long, so that bmpFile computes a matching offset.
    os2Huffman[0] = 64;
    os2Huffman.resize(64, 0);
    // The 12-byte core header: its own size in 32 bits, then width 2, height 2, one plane and 16
    // bits per pixel, each in 16 bits.
    Bytes core16 = {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 16, 0};
    // The 12 bytes go in as the extra part of bmpFile, between the header and the pixels, so the
    // pixel offset points past them.
    auto masks = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        Bytes m;
        put32(m, r);
        put32(m, g);
        put32(m, b);
        return m;
    };
    // Rows about one field keep the rest plausible: the bad bit counts come with a palette, and
    // 16000x16000 passes the size limit so that the lack of data is what fails. The literal runs
    // promise more than they hold: four RLE8 pixels need 4 bytes and nine RLE4 pixels need 5, but
    // each has 2.
    return test::brokenFiles("bmp", decodeBmp, {
        {"empty", "signature", {}},
        {"only_the_signature", "header truncated", {'B', 'M'}},
        {"file_header_cut_short", "header truncated", Bytes(valid24.begin(), valid24.begin() + 16)},
        {"wrong_signature", "signature", withByte(valid24, 1, 'X')},
        {"info_header_longer_than_the_file", "info header truncated",
         withByte(Bytes(valid24.begin(), valid24.begin() + 40), 14, 40)},
        {"unknown_header_size", "8 bytes", withByte(valid24, 14, 8)},
        {"width_zero", "width", bmpFile(infoHeader(0, 4, 24, 0), {}, Bytes(16))},
        {"width_negative", "width", bmpFile(infoHeader(-4, 4, 24, 0), {}, Bytes(64))},
        {"height_zero", "height", bmpFile(infoHeader(4, 0, 24, 0), {}, Bytes(64))},
        {"height_int_min", "height", bmpFile(infoHeader(4, INT32_MIN, 24, 0), {}, Bytes(64))},
        {"huge_size", "out of range", bmpFile(infoHeader(100000, 100000, 24, 0), {}, Bytes(64))},
        {"allowed_size_without_its_pixels", "truncated", bmpFile(infoHeader(16000, 16000, 24, 0), {}, Bytes(64))},
        {"run_length_too_short_for_its_size", "too short", bmpFile(infoHeader(16000, 16000, 8, 1), grey2, {0, 1})},
        {"three_bits_per_pixel", "3 bits", bmpFile(infoHeader(4, 4, 3, 0), grey2, Bytes(16))},
        {"zero_bits_per_pixel", "0 bits", bmpFile(infoHeader(4, 4, 0, 0), grey2, Bytes(16))},
        {"embedded_jpeg", "JPEG", bmpFile(infoHeader(4, 4, 24, 4), {}, {0xFF, 0xD8, 0xFF, 0xE0})},
        {"unknown_compression", "compression 77", bmpFile(infoHeader(4, 4, 24, 77), {}, Bytes(64))},
        {"rle8_with_four_bits", "4 bits", bmpFile(infoHeader(4, 4, 4, 1), grey2, {0, 1})},
        {"bitfields_with_24_bits", "24 bits",
         bmpFile(infoHeader(4, 4, 24, 3), masks(0xFF0000, 0xFF00, 0xFF), Bytes(64))},
        {"bitfield_masks_all_zero", "all zero", bmpFile(infoHeader(2, 2, 16, 3), masks(0, 0, 0), Bytes(8))},
        {"bitfield_mask_with_gaps", "gaps",
         bmpFile(infoHeader(2, 2, 16, 3), masks(0xF00F, 0x0F00, 0x00F0), Bytes(8))},
        {"bitfield_mask_wider_than_the_pixel", "wider",
         bmpFile(infoHeader(2, 2, 16, 3), masks(0x1F0000, 0x7E0, 0x1F), Bytes(8))},
        {"bitfield_masks_cut_short", "masks truncated", masksOnly},
        {"pixel_offset_past_the_end", "past the end", bmpFile(infoHeader(8, 8, 24, 0), {}, Bytes(8 * 24, 7), 100000)},
        {"pixel_offset_inside_the_headers", "into the headers",
         bmpFile(infoHeader(8, 8, 24, 0), {}, Bytes(8 * 24, 7), 20)},
        {"pixels_cut_short", "truncated", Bytes(valid24.begin(), valid24.end() - 30)},
        {"palettised_without_a_palette", "without a palette", bmpFile(infoHeader(4, 4, 8, 0), {}, Bytes(16))},
        {"rle8_count_without_its_value", "truncated", bmpFile(infoHeader(4, 4, 8, 1), grey2, {2, 1, 3})},
        {"rle8_literal_run_past_the_data", "literal run", bmpFile(infoHeader(4, 4, 8, 1), grey2, {0, 4, 1, 1})},
        {"rle8_delta_cut_short", "delta", bmpFile(infoHeader(4, 4, 8, 1), grey2, {0, 2, 1})},
        {"rle4_literal_run_past_the_data", "literal run", bmpFile(infoHeader(9, 4, 4, 2), grey2, {0, 9, 0x11, 0x11})},
        {"os2_core_with_16_bits", "16 bits", bmpFile(core16, {}, Bytes(16))},
        {"os2_huffman_compression", "Huffman", bmpFile(os2Huffman, grey2, Bytes(16))},
    });
}

}  // namespace vantelo::codecs
