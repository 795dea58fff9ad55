// Portable pixmap reading and writing: round trips at every save depth, files
// written by other programs, hand-made variants (comments, odd largest values,
// several pictures in one file) and broken files.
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

// Funnels every case in these tests through the shared decodeWith helper, so round trips, fixtures
// and hand-made files meet the decoder in the same way.
Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodePpm, bytes); }
// Text cases keep their exact length in a std::string. Content with a zero byte must be built with
// the s suffix, because a plain literal converted to std::string stops at its first zero.
Result<Decoded> decode(const std::string& text) { return decode(test::bytesOf(text)); }

// Alpha is fixed at 255 because the formats read here hold no transparency. Nothing is clamped, so
// callers must pass channels from 0 to 255.
std::uint32_t rgb(int r, int g, int b) { return argb(255, std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)); }
std::uint32_t grey(int v) { return rgb(v, v, v); }

// ---------------------------------------------------------------------------
// Round trips: decode(encode(x)) is the reduced picture without its alpha.

struct PpmWrite {
    // Passed to SaveImage::prepare. The depth read back can differ, since it follows the
    // signature: a 4-bit colour picture returns as 24 bits.
    int depth;
    int width;
    int height;
    bool alpha;  // alpha varying by position, down to 0 (the file drops it)
    bool grey;   // grey picture
    // Expected first two bytes of the file. The test looks at the digit: '6' means three bytes a
    // pixel and 24 bits read back, otherwise one byte and 8 bits.
    const char* signature;
};

std::ostream& operator<<(std::ostream& os, const PpmWrite& w)
{
    // This text doubles as the test's name, so it keeps to letters, digits and underscores, as in
    // 32bit_17x5_alpha_grey. The signature is not part of it: two rows differing there alone would
    // get the same name, which GoogleTest refuses.
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "")
              << (w.grey ? "_grey" : "");
}

class PpmRoundTrip : public testing::TestWithParam<PpmWrite> {};

TEST_P(PpmRoundTrip, DecodesToTheReducedPicture)
{
    const PpmWrite& p = GetParam();
    Bitmap src = test::makePositional(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Grey is applied before alpha, because the grey step builds a new opaque colour and
            // would wipe out an alpha set earlier.
            std::uint32_t c = src.pixel(x, y);
            if (p.grey)
                c = argb(255, greenOf(c), greenOf(c), greenOf(c));
            // For the 17x5 pictures the alpha runs from 0 at the top left to 16 * 15 + 4 = 244 at
            // the bottom right, so it fits its byte without wrapping.
            if (p.alpha)
                c = (c & 0xFFFFFF) | (std::uint32_t(x * 15 + y) << 24);
            src.setPixel(x, y, c);
        }
    // Colours are reduced here, before encoding, so the later comparison uses the prepared image
    // and not src, whose colours may already be lost at low depths.
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image) << image.error().message;

    const Bytes bytes = test::encodeToBytes(encodePpm, *image);
    // The header is compared byte for byte. For a 17x5 grey picture it is "P5", "17 5" and "255",
    // each with a newline: 3 + 5 + 4 = 12 bytes.
    const std::string head = std::string(p.signature) + "\n" + std::to_string(p.width) + " " +
                             std::to_string(p.height) + "\n255\n";
    // Must stop the test on failure, since the next check builds a string from the first
    // head.size() bytes and would read past a shorter file.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + head.size()), head);
    // An exact size rules out row padding and trailing bytes: 17x5 takes 12 + 85 = 97 bytes as P5
    // and 12 + 255 = 267 as P6.
    EXPECT_EQ(bytes.size(), head.size() + std::size_t(p.width) * p.height * (p.signature[1] == '6' ? 3 : 1));

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, p.signature[1] == '6' ? 24 : 8);
    Bitmap expected = reducedPicture(*image);
    // The file drops alpha, so every expected pixel is made opaque before comparing. Without this
    // the rows with varying alpha would differ at nearly every pixel.
    for (std::size_t i = 0; i < expected.pixelCount(); ++i)
        expected.data()[i] |= 0xFF000000u;
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
}

// The signature depends on the pixels left after reduction, not on the depth: at 4, 8, 24 and 32
// bits both P5 and P6 occur. A new row needs the signature its reduced colours lead to.
INSTANTIATE_TEST_SUITE_P(EveryDepth, PpmRoundTrip,
                         testing::Values(PpmWrite{1, 17, 5, false, false, "P5"},  // black and white is grey
                                         PpmWrite{4, 17, 5, false, false, "P6"}, PpmWrite{4, 17, 5, false, true, "P5"},
                                         PpmWrite{8, 17, 5, false, false, "P6"}, PpmWrite{8, 17, 5, false, true, "P5"},
                                         PpmWrite{8, 1, 1, false, false, "P5"} /* one black pixel */, PpmWrite{15, 17, 5, false, false, "P6"},
                                         PpmWrite{16, 17, 5, false, false, "P6"},
                                         // 5-6-5 greys lose the red = green = blue
                                         PpmWrite{16, 17, 5, false, true, "P6"},
                                         PpmWrite{24, 17, 5, false, false, "P6"},
                                         PpmWrite{24, 17, 5, false, true, "P5"}, PpmWrite{24, 3, 9, false, false, "P6"},
                                         PpmWrite{32, 17, 5, true, false, "P6"}, PpmWrite{32, 17, 5, true, true, "P5"},
                                         PpmWrite{32, 17, 5, false, false, "P6"}),
                         [](const auto& info) {
                             // Reuses the stream operator above, so a test's name and its printed
                             // parameter stay the same.
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

// ---------------------------------------------------------------------------
// Files written by ImageMagick and Pillow (tests/fixtures/ppm/make_fixtures.py):
// 7x5 pictures with the pattern below.

std::uint32_t rgb8(int x, int y) { return rgb(x * 30 + 10, y * 40 + 5, (x * 7 + y * 13) & 255); }
// Largest value is 6 * 35 + 4 * 11 = 254, so the grey ramp stays within a byte over the whole 7x5
// picture.
std::uint32_t grey8(int x, int y) { return grey(x * 35 + y * 11); }
std::uint32_t bitmap1(int x, int y) { return (x + y) % 3 == 0 ? grey(0) : grey(255); }
// 16-bit values come down to 8 bits with rounding.
int to8(int v) { return (v * 255 + 32767) / 65535; }
// Red and green peak at 54493 and 48462, within 16 bits. Blue reaches 6 * 4 * 4099 = 98376 and is
// masked to 32840, which to8 turns into 128. The formulas must match the fixtures exactly, because
// the test allows no tolerance.
std::uint32_t rgb16(int x, int y)
{
    return rgb(to8(x * 9000 + y * 123 + 1), to8(y * 12000 + x * 77), to8((x * y * 4099) & 0xFFFF));
}
std::uint32_t grey16(int x, int y) { return grey(to8(x * 9000 + y * 123 + 1)); }

struct PpmFixture {
    const char* file;
    // Depth the decoder must report, not the sample size in the file: 16-bit colour is expected as
    // 24 and 16-bit grey as 8.
    int depth;
    // Gives the expected colour of one pixel, with y counted from the top row. A plain function
    // pointer is enough because the patterns depend on position alone.
    std::uint32_t (*expected)(int x, int y);
};

std::ostream& operator<<(std::ostream& os, const PpmFixture& f) { return os << f.file; }

class PpmFixtures : public testing::TestWithParam<PpmFixture> {};

TEST_P(PpmFixtures, DecodesEveryPixel)
{
    const PpmFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("ppm/") + f.file);
    // Stops before decoding, so an absent fixture is reported as missing and not as a decoder
    // failure.
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // The size checks end the test on a mismatch, which keeps the fixed 7x5 loop below inside the
    // decoded bitmap.
    ASSERT_EQ(back->bitmap.width(), 7);
    ASSERT_EQ(back->bitmap.height(), 5);
    EXPECT_EQ(back->bitDepth, f.depth);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), f.expected(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(OtherWriters, PpmFixtures,
                         testing::Values(PpmFixture{"im_p1.pbm", 1, bitmap1}, PpmFixture{"im_p2.pgm", 8, grey8},
                                         PpmFixture{"im_p3_16bit.ppm", 24, rgb16}, PpmFixture{"im_p4.pbm", 1, bitmap1},
                                         PpmFixture{"im_p5.pgm", 8, grey8}, PpmFixture{"im_p6.ppm", 24, rgb8},
                                         PpmFixture{"im_p6_16bit.ppm", 24, rgb16},
                                         PpmFixture{"pil_p5_16bit.pgm", 8, grey16}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             // Test names may not hold a dot, so im_p1.pbm becomes im_p1_pbm. The
                             // cast matters because isalnum is undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Variants no tool writes: each a file, the size it has and its pixels row by row.

struct PpmVariant {
    // Used unchanged as the test's name, so it must be unique and hold letters, digits and
    // underscores.
    const char* name;
    std::string bytes;
    int width;
    int height;
    int depth;
    // Needs width * height entries, because the test indexes it without checking its length.
    std::vector<std::uint32_t> pixels;
};

std::ostream& operator<<(std::ostream& os, const PpmVariant& v) { return os << v.name; }

std::vector<PpmVariant> variants()
{
    using namespace std::string_literals;
    // Samples scale to 255 by the largest value: with 9, the samples 3 and 6 become 85 and 170.
    // With 300, the bytes 01 2C are 300 and give 255, FF FF is capped to 255, and 00 96 is 150, or
    // 127.5, which rounds to 128. In the 9-pixel bitmap the ninth pixel is the top bit of each
    // row's second byte, so 7F gives white and FF black.
    return {
        {"comments_everywhere_in_the_header", "P3#a\n# b\n 2#c\n#d\n1 # e\n255 # f\n1 2 3 # g\n4 5 6", 2, 1, 24,
         {rgb(1, 2, 3), rgb(4, 5, 6)}},
        {"comment_before_the_binary_data", "P5 2 1 255#x y\n\x07\x08"s, 2, 1, 8, {grey(7), grey(8)}},
        {"carriage_returns_and_tabs", "P2\r\n2\t2\r\n9\r\n0\t9\r\n3 6\r\n", 2, 2, 8,
         {grey(0), grey(255), grey(85), grey(170)}},
        // 500 of 1000 is 127.5: rounds up; samples above the largest value count as it.
        {"largest_value_1000_ascii", "P2 4 1 1000 0 500 1000 99999999999999999999999", 4, 1, 8,
         {grey(0), grey(128), grey(255), grey(255)}},
        {"largest_value_one", "P5 3 1 1\n\x00\x01\x05"s, 3, 1, 8, {grey(0), grey(255), grey(255)}},
        // Two bytes a sample above 255, big-endian: 128 and 129 of 65535 round to 0 and 1.
        {"sixteen_bits_rounding", "P5 3 1 65535\n\x00\x80\x00\x81\xFF\xFF"s, 3, 1, 8, {grey(0), grey(1), grey(255)}},
        {"sixteen_bits_above_the_largest_value", "P6 1 1 300\n\x01\x2C\xFF\xFF\x00\x96"s, 1, 1, 24,
         {rgb(255, 255, 128)}},
        {"plain_bitmap_without_separators", "P1 3 2\n010\n1 1#x\n1", 3, 2, 1,
         {grey(255), grey(0), grey(255), grey(0), grey(0), grey(0)}},
        // Rows of 9 pixels take two bytes; the padding bits are ignored.
        {"binary_bitmap_rows_padded", "P4 9 2\n\x80\x7F\x01\xFF"s, 9, 2, 1,
         {grey(0), grey(255), grey(255), grey(255), grey(255), grey(255), grey(255), grey(255), grey(255),
          grey(255), grey(255), grey(255), grey(255), grey(255), grey(255), grey(255), grey(0), grey(0)}},
        {"only_the_first_of_two_pictures", "P6 1 1 255\n\x01\x02\x03P6 2 2 255\n"s + std::string(12, '\x09'), 1, 1, 24,
         {rgb(1, 2, 3)}},
    };
}

class PpmVariants : public testing::TestWithParam<PpmVariant> {};

TEST_P(PpmVariants, DecodesEveryPixel)
{
    const PpmVariant& v = GetParam();
    auto back = decode(v.bytes);
    ASSERT_TRUE(back) << back.error().message;
    // Sizes are asserted before the loop, so a wrong size ends the test instead of sending pixel()
    // outside the decoded picture.
    ASSERT_EQ(back->bitmap.width(), v.width);
    ASSERT_EQ(back->bitmap.height(), v.height);
    EXPECT_EQ(back->bitDepth, v.depth);
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), v.pixels[std::size_t(y) * v.width + x]) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Files, PpmVariants, testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

std::vector<test::BrokenFile> ppmBrokenFiles()
{
    using namespace std::string_literals;
    // A 2x2 colour picture with its full 2 * 2 * 3 = 12 bytes of samples, so dropping a single
    // byte is enough to make it truncated.
    const std::string valid = "P6 2 2 255\n"s + std::string(12, '\x10');
    // Several rows sit just past a limit: 65536 is one more than two bytes can hold, and two
    // 16-bit samples get three bytes instead of four. The 16000x16000 rows have an accepted size
    // but 64 bytes of data, so they must fail as truncated and not as out of range.
    return test::brokenFiles("ppm", decodePpm, {
        {"empty", "signature", test::bytesOf("")},
        {"only_a_p", "signature", test::bytesOf("P")},
        {"whitespace_only", "signature", test::bytesOf(std::string(5000, ' '))},
        {"p8", "signature", test::bytesOf("P8 1 1 255\n\x01")},
        {"arbitrary_map_p7", "P7", test::bytesOf("P7\nWIDTH 1\n")},
        {"signature_run_into_a_number", "signature", test::bytesOf("P61 1 255\n\x01\x02\x03")},
        {"signature_and_whitespace_only", "width and height", test::bytesOf("P3" + std::string(5000, '\n'))},
        {"comment_to_the_end", "width and height", test::bytesOf("P6 # 2 2 255")},
        {"no_height", "width and height", test::bytesOf("P2 4 x")},
        {"no_largest_value", "largest value", test::bytesOf("P5 1 1\n")},
        {"width_zero", "0x2", test::bytesOf("P5 0 2 255\n\x01\x02"s)},
        {"height_zero", "2x0", test::bytesOf("P5 2 0 255\n\x01\x02"s)},
        {"width_with_endless_digits", "hugex1", test::bytesOf("P5 " + std::string(3000, '9') + " 1 255\n\x01")},
        {"largest_value_zero", "largest value", test::bytesOf("P5 1 1 0\n\x01"s)},
        {"largest_value_65536", "largest value", test::bytesOf("P5 1 1 65536\n\x01\x01"s)},
        {"huge_size", "out of range", test::bytesOf("P6 100000 100000 255\n\x01")},
        {"allowed_size_without_its_pixels", "truncated", test::bytesOf("P6 16000 16000 255\n" + std::string(64, '\x01'))},
        {"ascii_allowed_size_without_its_pixels", "truncated", test::bytesOf("P3 16000 16000 255\n" + std::string(64, ' '))},
        {"binary_pixels_cut_short", "truncated", test::bytesOf(valid.substr(0, valid.size() - 1))},
        {"sixteen_bit_pixels_cut_short", "truncated", test::bytesOf("P5 2 1 1000\n\x01\x02\x03"s)},
        {"binary_bitmap_cut_short", "truncated", test::bytesOf("P4 9 2\n\x80\x7F\x01"s)},
        {"no_data_after_the_header", "truncated", test::bytesOf("P5 1 1 255")},
        {"no_whitespace_before_the_binary_data", "whitespace", test::bytesOf("P5 1 1 255x")},
        {"ascii_samples_run_out", "truncated", test::bytesOf("P2 2 2 255\n1   2   3     ")},
        {"ascii_sample_not_a_number", "not a number", test::bytesOf("P3 1 1 255\n1 2 x  ")},
        {"plain_bitmap_digit_two", "neither 0 nor 1", test::bytesOf("P1 2 1\n12")},
        {"plain_bitmap_runs_out", "truncated", test::bytesOf("P1 2 2\n1 0 1  ")},
    });
}

}  // namespace vantelo::codecs
