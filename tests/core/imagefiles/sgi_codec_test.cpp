// SGI reading and writing: round trips at every save depth, files written by
// other programs, hand-made variants (16-bit run-length, grey with alpha, one
// dimension, shared rows) and broken files.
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

Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeSgi, bytes); }

// Reads big-endian without a bounds check, so callers first assert that the bytes are there.
std::uint32_t be16(const Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

// ---------------------------------------------------------------------------
// Round trips: decode(encode(x)) is the reduced picture.

struct SgiWrite {
    int depth;
    int width;
    int height;
    bool alpha;        // alpha varying by position, down to 0
    bool grey;         // grey picture
    int colours;       // above 0: a picture of this many colours, none of them grey
    int channels;      // channels the file must hold
    int decodedDepth;  // what the decoder reports
};

// The suite's name generator uses this text as the test name, so it may hold only letters, digits
// and underscores and must differ for each case, for example "1bit_17x5_2colours". Channels and
// decoded depth are not in it: two cases that differ only there would clash.
std::ostream& operator<<(std::ostream& os, const SgiWrite& w)
{
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "")
              << (w.grey ? "_grey" : "")
              << (w.colours ? "_" + std::to_string(w.colours) + "colours" : std::string());
}

// Builds the picture from the case's flags: the colour count picks the base picture, then grey and
// alpha are laid over it pixel by pixel.
Bitmap roundTripSource(const SgiWrite& p)
{
    Bitmap src = p.colours ? test::makeFewColours(p.width, p.height, p.colours)
                           : test::makePositional(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t c = src.pixel(x, y);
            // Grey copies red into all three channels and sets alpha to 255, so it has to run
            // before the alpha step or it would wipe out the varying alpha.
            if (p.grey)
                c = argb(255, redOf(c), redOf(c), redOf(c));
            // At 17x5 the alpha runs from 0 at the top left to 16 * 15 + 4 = 244. From a width of
            // 18 on, the sum can pass 255 and wrap in the shift.
            if (p.alpha)
                c = (c & 0xFFFFFF) | (std::uint32_t(x * 15 + y) << 24);
            src.setPixel(x, y, c);
        }
    return src;
}

class SgiRoundTrip : public testing::TestWithParam<SgiWrite> {};

// Checks the header bytes directly before decoding, so that an encoder and decoder sharing the
// same mistake can't agree unnoticed. The result is compared with the reduced picture, not the
// source, because depths below 32 lose colour or alpha.
TEST_P(SgiRoundTrip, DecodesToTheReducedPicture)
{
    const SgiWrite& p = GetParam();
    const Bitmap src = roundTripSource(p);
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image) << image.error().message;

    const Bytes bytes = test::encodeToBytes(encodeSgi, *image);
    // The header takes 512 bytes; asserting more than that also makes the fixed offsets read below
    // valid.
    ASSERT_GT(bytes.size(), 512u);
    EXPECT_EQ(be16(bytes, 0), 474u);
    EXPECT_EQ(bytes[2], 1) << "run-length storage";
    EXPECT_EQ(bytes[3], 1) << "one byte a channel";
    EXPECT_EQ(be16(bytes, 10), unsigned(p.channels));
    EXPECT_EQ(bytes[24], 0) << "empty name";

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, p.decodedDepth);
    const Bitmap expected = reducedPicture(*image);
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
}

// The channel count depends on content as well as depth. Grey palettes of depth 1 to 8 give one
// channel, coloured ones three, so two non-grey colours at depth 1 come back as 24 bits. Depth 24
// keeps three channels even for grey, and depth 32 writes a fourth only where alpha varies. The
// 300-pixel width needs more than one run code per row, and the 1x1 and 1x9 cases cover the
// narrowest rows.
INSTANTIATE_TEST_SUITE_P(
    EveryDepth, SgiRoundTrip,
    testing::Values(SgiWrite{1, 17, 5, false, false, 2, 3, 24}, SgiWrite{1, 17, 5, false, false, 0, 1, 8},
                    SgiWrite{1, 17, 5, false, true, 0, 1, 8},
                    SgiWrite{4, 17, 5, false, false, 0, 3, 24}, SgiWrite{4, 17, 5, false, true, 0, 1, 8},
                    SgiWrite{8, 17, 5, false, false, 0, 3, 24}, SgiWrite{8, 17, 5, false, true, 0, 1, 8},
                    SgiWrite{8, 1, 1, false, true, 0, 1, 8}, SgiWrite{15, 17, 5, false, false, 0, 3, 24},
                    SgiWrite{16, 17, 5, false, false, 0, 3, 24}, SgiWrite{24, 17, 5, false, false, 0, 3, 24},
                    SgiWrite{24, 17, 5, false, true, 0, 3, 24}, SgiWrite{24, 300, 3, false, false, 0, 3, 24},
                    SgiWrite{32, 17, 5, true, false, 0, 4, 32}, SgiWrite{32, 17, 5, false, false, 0, 3, 24},
                    SgiWrite{32, 1, 9, true, false, 0, 4, 32}),
    [](const auto& info) {
        std::ostringstream os;
        os << info.param;
        return os.str();
    });

TEST(SgiEncoder, CodesLongRunsShort)
{
    // A flat 300-pixel row takes three runs (127 + 127 + 46) and an end mark.
    const Bitmap src = Bitmap::filled(300, 2, argb(255, 9, 9, 9)).take();
    const Bytes bytes = test::encodeToBytes(encodeSgi, src, 24);
    // Two rows of three channels make six table entries of 8 bytes (offset and length) and six
    // coded rows of 7 bytes: three code and value pairs plus the end mark. That is 512 + 48 + 42 =
    // 602, so the flat rows aren't stored just once and shared.
    EXPECT_EQ(bytes.size(), 512u + 2 * 3 * 8 + 2 * 3 * 7);
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(maxDifference(src, back->bitmap), 0) << firstDifference(src, back->bitmap);
}

TEST(SgiEncoder, RefusesSidesOverTheFormatsLimit)
{
    // The header holds each side in 16 bits, so 70000 can't be written; one row keeps the picture
    // small all the same.
    const Bitmap src = Bitmap::filled(70000, 1, 0xFF000000u).take();
    test::TempDir dir;
    std::FILE* f = std::fopen(dir.file("wide.sgi").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    Status written = encodeSgi(f, SaveImage::prepare(src, 24).take(), EncodeOptions{});
    // Closed before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the file open.
    std::fclose(f);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("65535"), std::string::npos) << written.error().message;
}

// ---------------------------------------------------------------------------
// Files written by ImageMagick and Pillow (tests/fixtures/sgi/make_fixtures.py):
// 7x5 pictures with the pattern below.

std::uint32_t rgb8(int x, int y, int a = 255)
{
    // The fixtures hold exactly these values, so a changed formula needs the fixtures made again.
    // Over 7x5 pixels red reaches 190, green 165 and blue 94, so nothing wraps.
    return argb(std::uint32_t(a), std::uint32_t(x * 30 + 10), std::uint32_t(y * 40 + 5),
                std::uint32_t((x * 7 + y * 13) & 255));
}
// Alpha falls from 255 at the top left to 255 - 120 - 20 = 115 at the bottom right.
std::uint32_t rgba8(int x, int y) { return rgb8(x, y, 255 - x * 20 - y * 5); }
std::uint32_t grey8(int x, int y)
{
    const std::uint32_t g = std::uint32_t(x * 35 + y * 11);
    return argb(255, g, g, g);
}
// 16-bit values come down to 8 bits with rounding.
std::uint32_t to8(std::uint32_t v) { return (v * 255 + 32767) / 65535; }
std::uint32_t rgb16(int x, int y)
{
    // Red and green stay below 65536 over 7x5 pixels, but blue needs its mask: at (4, 4) the
    // product is 65584, which wraps to 48.
    return argb(255, to8(std::uint32_t(x * 9000 + y * 123 + 1)), to8(std::uint32_t(y * 12000 + x * 77)),
                to8(std::uint32_t((x * y * 4099) & 0xFFFF)));
}

struct SgiFixture {
    const char* file;
    int depth;
    // A plain function pointer, so only functions of exactly (x, y) or lambdas without captures
    // fit.
    std::uint32_t (*expected)(int x, int y);
};

std::ostream& operator<<(std::ostream& os, const SgiFixture& f) { return os << f.file; }

class SgiFixtures : public testing::TestWithParam<SgiFixture> {};

TEST_P(SgiFixtures, DecodesEveryPixel)
{
    const SgiFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("sgi/") + f.file);
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->bitmap.width(), 7);
    ASSERT_EQ(back->bitmap.height(), 5);
    EXPECT_EQ(back->bitDepth, f.depth);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), f.expected(x, y)) << "at " << x << "," << y;
}

// rgb8 is wrapped in a lambda because its third parameter, though defaulted, is part of its type.
// Decoding sees only bytes, so the .bw ending has no effect: one such file holds three channels
// and the other a single one.
INSTANTIATE_TEST_SUITE_P(OtherWriters, SgiFixtures,
                         testing::Values(SgiFixture{"im_rle_rgb8.sgi", 24, [](int x, int y) { return rgb8(x, y); }},
                                         SgiFixture{"im_rle_rgba8.sgi", 32, rgba8},
                                         SgiFixture{"im_verbatim_rgb16.sgi", 24, rgb16},
                                         SgiFixture{"pil_verbatim_rgba8.sgi", 32, rgba8},
                                         SgiFixture{"pil_verbatim_rgb8.bw", 24, [](int x, int y) { return rgb8(x, y); }},
                                         SgiFixture{"pil_verbatim_grey8.bw", 8, grey8}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             // Test names allow no dots, so "im_rle_rgb8.sgi" becomes
                             // "im_rle_rgb8_sgi".
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Files built here.

void put16(Bytes& b, std::uint32_t v)
{
    // The casts keep only the low 16 bits of the value; put32 relies on this when it passes its
    // whole value for the second half.
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v);
}

// The tests fill this by position, as in {1, 2, 3, 3, 2, 2}, so reordering the fields would
// silently change every hand-made file.
struct Header {
    // 1 is run-length and 0 verbatim; other values are passed through to build broken files.
    int storage = 1;
    int bpc = 1;
    int dimension = 3;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::uint32_t colourMap = 0;
};

// Writes the fields unchecked, so impossible headers can be made too. The fields end at byte 12;
// the first resize fills with zeros up to the colour map at 104, the second up to the full 512
// bytes.
Bytes header(const Header& h)
{
    Bytes b;
    put16(b, 474);
    b.push_back(std::uint8_t(h.storage));
    b.push_back(std::uint8_t(h.bpc));
    put16(b, std::uint32_t(h.dimension));
    put16(b, std::uint32_t(h.width));
    put16(b, std::uint32_t(h.height));
    put16(b, std::uint32_t(h.channels));
    b.resize(104, 0);
    put32(b, h.colourMap);
    b.resize(512, 0);
    return b;
}

// A run-length file from the coded bytes of each (channel, file row), in table
// order; rows listed as an index share an earlier row's bytes.
Bytes rleFile(const Header& h, const std::vector<Bytes>& rows, const std::vector<int>& sharedWith = {})
{
    Bytes f = header(h);
    // One table entry per (channel, row) pair: with sharing there can be more entries than coded
    // rows.
    const std::size_t n = sharedWith.empty() ? rows.size() : sharedWith.size();
    std::vector<std::uint32_t> start(n), length(n);
    Bytes data;
    // Row data follows the header and both tables, at 4 + 4 bytes an entry. Nine entries put the
    // first row at 512 + 72 = 584.
    const std::size_t base = 512 + 8 * n;
    std::vector<std::uint32_t> placed(rows.size());
    // Each coded row is stored once and its absolute file offset noted; the next loop then hands
    // these offsets out to the table entries.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        placed[i] = std::uint32_t(base + data.size());
        data.insert(data.end(), rows[i].begin(), rows[i].end());
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The index isn't checked, so each value in sharedWith must be below rows.size().
        const std::size_t r = sharedWith.empty() ? i : std::size_t(sharedWith[i]);
        start[i] = placed[r];
        length[i] = std::uint32_t(rows[r].size());
    }
    // All offsets come first and then all lengths, not pairs; the decoder finds the length table
    // by the number of entries.
    for (std::uint32_t s : start)
        put32(f, s);
    for (std::uint32_t l : length)
        put32(f, l);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// 16-bit codes and values, big-endian.
Bytes words(std::initializer_list<std::uint32_t> values)
{
    Bytes b;
    for (std::uint32_t v : values)
        put16(b, v);
    return b;
}

TEST(SgiDecoder, SixteenBitRunLengthGreyWithAlphaRounds)
{
    // 3x2, two channels (grey, alpha). File rows bottom first.
    // grey: bottom row literal {128, 129, 65535}; top row a run of 3 x 32767
    // alpha: bottom row run of 3 x 65535; top row literal {0, 257, 32896}
    const std::vector<Bytes> rows = {
        words({0x83, 128, 129, 65535, 0}), words({3, 32767, 0}),  //
        words({3, 65535, 0}), words({0x83, 0, 257, 32896, 0})};
    // A code with bit 0x80 set copies that many values, one without it repeats the next value, and
    // 0 ends the row. Since rows are stored bottom first, the first coded row shows at y = 1.
    // Rounding turns 128 into 0 but 129 into 1, as (129 * 255 + 32767) / 65535 is just above 1.
    auto back = decode(rleFile({1, 2, 3, 3, 2, 2}, rows));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 32);
    EXPECT_EQ(back->bitmap.pixel(0, 1), argb(255, 0, 0, 0));
    EXPECT_EQ(back->bitmap.pixel(1, 1), argb(255, 1, 1, 1));
    EXPECT_EQ(back->bitmap.pixel(2, 1), argb(255, 255, 255, 255));
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(redOf(back->bitmap.pixel(x, 0)), 127u) << x;
    EXPECT_EQ(alphaOf(back->bitmap.pixel(0, 0)), 0u);
    EXPECT_EQ(alphaOf(back->bitmap.pixel(1, 0)), 1u);
    EXPECT_EQ(alphaOf(back->bitmap.pixel(2, 0)), 128u);
}

TEST(SgiDecoder, OneDimensionIsASingleGreyRow)
{
    // Dimension 1 ignores the height and channel fields.
    Bytes f = header({0, 1, 1, 4, 9, 3});
    // Only four bytes follow: a decoder that believed the height of 9 and three channels would
    // want 108 and fail.
    f.insert(f.end(), {0, 50, 100, 250});
    auto back = decode(f);
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->bitmap.height(), 1);
    ASSERT_EQ(back->bitmap.width(), 4);
    EXPECT_EQ(back->bitDepth, 8);
    EXPECT_EQ(back->bitmap.pixel(3, 0), argb(255, 250, 250, 250));
}

TEST(SgiDecoder, TwoDimensionsHaveOneChannel)
{
    // Verbatim 2x2 with a channel count of 4 that dimension 2 overrides.
    Bytes f = header({0, 1, 2, 2, 2, 4});
    // Four bytes are enough for one channel, where four channels would need 16. The first pair, 1
    // and 2, is the bottom row.
    f.insert(f.end(), {1, 2, 3, 4});
    auto back = decode(f);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 8);
    EXPECT_EQ(back->bitmap.pixel(0, 1), argb(255, 1, 1, 1));
    EXPECT_EQ(back->bitmap.pixel(1, 0), argb(255, 4, 4, 4));
}

TEST(SgiDecoder, RowsMayShareTheirData)
{
    // 2x3 RGB: all nine (channel, row) entries point at two coded rows.
    const std::vector<Bytes> rows = {{0x82, 10, 20, 0}, {2, 99, 0}};
    // The table goes channel by channel, bottom row first: red uses rows 0, 1, 0, green 1, 1, 1
    // and blue 0, 0, 0. Coded row 0 gives 10, 20 and row 1 gives 99, 99.
    auto back = decode(rleFile({1, 1, 3, 2, 3, 3}, rows, {0, 1, 0, 1, 1, 1, 0, 0, 0}));
    ASSERT_TRUE(back) << back.error().message;
    // Bottom row (file row 0): red from row 0, green row 1, blue row 0.
    EXPECT_EQ(back->bitmap.pixel(0, 2), argb(255, 10, 99, 10));
    EXPECT_EQ(back->bitmap.pixel(1, 2), argb(255, 20, 99, 20));
    EXPECT_EQ(back->bitmap.pixel(1, 1), argb(255, 99, 99, 20));
    EXPECT_EQ(back->bitmap.pixel(1, 0), argb(255, 20, 99, 20));
}

TEST(SgiDecoder, RowWithoutItsEndMarkIsWhole)
{
    // The run of two already fills the width and the table gives a length of 2, so the row is
    // complete without a closing 0.
    auto back = decode(rleFile({1, 1, 2, 2, 1, 1}, {{2, 77}}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.pixel(1, 0), argb(255, 77, 77, 77));
}

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

Bytes verbatim(const Header& h, std::size_t pixelBytes)
{
    // The pixel byte count is given apart from the header, so a file can hold less than its header
    // claims.
    Bytes f = header(h);
    f.resize(f.size() + pixelBytes, 5);
    return f;
}

// A valid 2x1 grey run-length file whose first table entries are replaced.
Bytes withTable(std::uint32_t start, std::uint32_t length)
{
    // With a single row the offset sits at 512, the length at 516 and the three data bytes at 520,
    // making 523 bytes in all. An offset of 521 with length 3 thus overruns by one byte, and
    // 0xFFFFFFF0 + 0x20 would wrap to 16 in 32-bit arithmetic.
    Bytes f = rleFile({1, 1, 2, 2, 1, 1}, {{2, 7, 0}});
    f[512] = std::uint8_t(start >> 24);
    f[513] = std::uint8_t(start >> 16);
    f[514] = std::uint8_t(start >> 8);
    f[515] = std::uint8_t(start);
    f[516] = std::uint8_t(length >> 24);
    f[517] = std::uint8_t(length >> 16);
    f[518] = std::uint8_t(length >> 8);
    f[519] = std::uint8_t(length);
    return f;
}

}  // namespace

// Stands outside the unnamed namespace so that the broken-file table in another source file can
// link to it.
std::vector<test::BrokenFile> sgiBrokenFiles()
{
    const Header grey4x1{1, 1, 2, 4, 1, 1};
    // 4 x 4 pixels of three channels take exactly 48 bytes, so dropping the last byte alone makes
    // the file too short.
    const Bytes valid = verbatim({0, 1, 3, 4, 4, 3}, 48);
    // Each row gives a name, a piece of the expected message and the file, which ties a failure to
    // its own check and not just to any error. The 16000 x 16000 cases claim up to 2,048,000,000
    // pixel bytes but carry 64, so the shortage has to be noticed from the sizes. In
    // "rle_row_ends_early" the 0 after two pixels ends the row although more codes follow.
    return test::brokenFiles("sgi", decodeSgi, {
        {"empty", "magic", {}},
        {"wrong_magic", "magic", {0x01, 0xDB, 0, 1}},
        {"header_cut_short", "header truncated", Bytes(valid.begin(), valid.begin() + 300)},
        {"storage_two", "storage 2", verbatim({2, 1, 3, 4, 4, 3}, 48)},
        {"three_bytes_a_channel", "3 bytes", verbatim({0, 3, 3, 4, 4, 3}, 144)},
        {"zero_bytes_a_channel", "0 bytes", verbatim({0, 0, 3, 4, 4, 3}, 48)},
        {"dimension_four", "dimension 4", verbatim({0, 1, 4, 4, 4, 3}, 48)},
        {"no_channels", "0 channels", verbatim({0, 1, 3, 4, 4, 0}, 48)},
        {"five_channels", "5 channels", verbatim({0, 1, 3, 4, 4, 5}, 80)},
        {"colour_map_mode", "colour map", verbatim({0, 1, 3, 4, 4, 3, 3}, 48)},
        {"width_zero", "0x4", verbatim({0, 1, 3, 0, 4, 3}, 48)},
        {"height_zero", "4x0", verbatim({0, 1, 3, 4, 0, 3}, 48)},
        {"huge_size", "out of range", verbatim({0, 1, 3, 65535, 65535, 3}, 48)},
        {"verbatim_pixels_cut_short", "truncated", Bytes(valid.begin(), valid.end() - 1)},
        {"verbatim_allowed_size_without_its_pixels", "truncated", verbatim({0, 2, 3, 16000, 16000, 4}, 64)},
        {"rle_tables_cut_short", "tables truncated", verbatim({1, 1, 3, 16000, 16000, 4}, 64)},
        {"rle_row_past_the_end", "outside the file", withTable(521, 3)},
        {"rle_row_inside_the_header", "outside the file", withTable(100, 3)},
        {"rle_row_offset_overflows", "outside the file", withTable(0xFFFFFFF0u, 0x20)},
        {"rle_row_too_short_for_the_width", "too short", rleFile(grey4x1, {{0x84}})},
        {"rle_run_past_the_right_edge", "right edge", rleFile(grey4x1, {{5, 1, 0}})},
        {"rle_literal_past_the_right_edge", "right edge", rleFile(grey4x1, {{0x85, 1, 2, 3, 4, 5, 0}})},
        {"rle_literal_past_its_row", "past the end of its row", rleFile(grey4x1, {{0x84, 1, 2, 3}})},
        {"rle_run_without_its_value", "without its value", rleFile(grey4x1, {{0x82, 1, 2, 2}})},
        {"rle_row_ends_early", "2 of 4 pixels", rleFile(grey4x1, {{2, 1, 0, 2, 1}})},
        {"rle16_run_without_its_value", "without its value", rleFile({1, 2, 2, 2, 1, 1}, {words({0x81, 1, 1})})},
    });
}

}  // namespace vantelo::codecs
