// PCX reading and writing: round trips at every save depth, files written by
// other programs, hand-made files for the layouts no program at hand writes,
// and broken files.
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

Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodePcx, bytes); }

// Takes int so the position formulas further down can be passed without casts. Nothing is clamped
// here, so each argument must stay within 0 to 255; the largest product used, 60 * 4 for green,
// gives 240.
std::uint32_t rgb(int r, int g, int b) { return argb(255, std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)); }
// Low byte first: 0x1E 0x01 gives 30 + 256 = 286. Neither index is checked, so the caller must
// know that at + 1 lies inside the file.
int le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

std::vector<std::uint32_t> pixelsOf(const Bitmap& b)
{
    // Row by row from the top, which is the order the expected lists are written in. The list
    // drops the shape: 2x3 and 3x2 pictures with the same pixels compare equal, so a test that
    // cares about the size has to check it separately.
    return std::vector<std::uint32_t>(b.data(), b.data() + b.pixelCount());
}

// ---------------------------------------------------------------------------
// Round trips: decode(encode(x)) is the reduced picture, alpha dropped.

struct PcxWrite {
    // The depth asked of SaveImage::prepare, not the one in the file: up to 8 the test expects an
    // 8-bit indexed file, above that three 8-bit planes.
    int depth;
    int width;
    int height;
    bool alpha;  // 32 bits: alpha varying by position, down to 0
};

// This text also becomes the test's name, such as 24bit_200x2, so it may hold just letters, digits
// and underscores and must differ for every parameter. The suffix keeps an alpha case apart from
// an opaque one of the same depth and size.
std::ostream& operator<<(std::ostream& os, const PcxWrite& w)
{
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "");
}

// Walks the runs of a file this writer made: every plane of every scan line
// must end on a code boundary, and the pixels must end where the palette (or
// the file) starts.
testing::AssertionResult runsStayInLines(const Bytes& f, int lines, int planes, int bpl, std::size_t dataEnd)
{
    std::size_t pos = 128;
    // The planes of a scan line follow one another before the next line starts, so a picture of 5
    // lines and 3 planes is walked as 15 stretches of bpl bytes.
    for (int l = 0; l < lines * planes; ++l) {
        int i = 0;
        while (i < bpl) {
            // Looks at the code byte alone. A run whose value byte is missing moves pos past
            // dataEnd, which is caught either here on the next plane line or by the comparison
            // after the loop.
            if (pos >= dataEnd)
                return testing::AssertionFailure() << "data ends in plane line " << l;
            // Both top bits set mark a run: the low six bits are its length and the next byte its
            // value, so 0xC4 0xC8 stands for four bytes of 0xC8. Other bytes stand for themselves,
            // which is why a single value of 0xC0 or more still needs a run of one.
            if ((f[pos] & 0xC0) == 0xC0) {
                i += f[pos] & 0x3F;
                pos += 2;
            } else {
                ++i;
                ++pos;
            }
        }
        // A run that spills over leaves i above bpl. The reader accepts such runs, so decoding the
        // file again would not reveal them; this check is what holds the writer to the stricter
        // rule.
        if (i != bpl)
            return testing::AssertionFailure() << "run crosses the end of plane line " << l;
    }
    if (pos != dataEnd)
        return testing::AssertionFailure() << (dataEnd - pos) << " bytes after the pixels";
    return testing::AssertionSuccess();
}

class PcxRoundTrip : public testing::TestWithParam<PcxWrite> {};

// The header fields and runs are checked on the raw bytes before decoding, so a mistake that the
// writer and reader share, and that would cancel out in the round trip, still fails.
TEST_P(PcxRoundTrip, DecodesToTheReducedPicture)
{
    const PcxWrite& p = GetParam();
    Bitmap src = test::makePositional(p.width, p.height);
    // Equal neighbours make runs: every third column repeats its left one.
    for (int y = 0; y < p.height; ++y)
        for (int x = 1; x < p.width; ++x)
            if (x % 3 == 0)
                src.setPixel(x, y, src.pixel(x - 1, y));
    // Alpha is x * 15 + y, from 0 at the top left corner to 16 * 15 + 4 = 244 in the 17x5 case. A
    // wider picture would push it past 255 and lose the high bits in the shift.
    if (p.alpha)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                src.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) | (std::uint32_t(x * 15 + y) << 24));
    // The encoder and the expected picture both start from this one reduced image, so the test
    // judges the file format and not how well colours were reduced.
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image) << image.error().message;

    const Bytes bytes = test::encodeToBytes(encodePcx, *image);
    // Must stop the test when it fails: the reads below go up to header byte 67 without a bounds
    // check.
    ASSERT_GT(bytes.size(), 128u);
    // Depths 1 and 4 are written as 8-bit indexed files too, so they come back with a bit depth of
    // 8.
    const bool indexed = p.depth <= 8;
    const int planes = indexed ? 1 : 3;
    const int bpl = le16(bytes, 66);
    EXPECT_EQ(bytes[3], 8);
    EXPECT_EQ(bytes[65], planes);
    // An odd width needs a padding byte: 17 pixels take at least 18 bytes per line and plane.
    EXPECT_EQ(bpl % 2, 0) << "bytes per line even";
    EXPECT_GE(bpl, p.width);
    // The header stores the last column and row, not the size, so a width of 17 is written as 16.
    EXPECT_EQ(le16(bytes, 8), p.width - 1);
    EXPECT_EQ(le16(bytes, 10), p.height - 1);
    // The palette at the end takes 769 bytes: one marker and 256 colours of three bytes. Files
    // with three planes have none, so their pixels run to the end.
    const std::size_t dataEnd = indexed ? bytes.size() - 769 : bytes.size();
    if (indexed) {
        EXPECT_EQ(bytes[dataEnd], 0x0C) << "palette marker";
    }
    EXPECT_TRUE(runsStayInLines(bytes, p.height, planes, bpl, dataEnd));

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, indexed ? 8 : 24);
    Bitmap expected = reducedPicture(*image);
    // The file carries no alpha, so each pixel must come back opaque even where the source was
    // see-through.
    for (std::size_t i = 0; i < expected.pixelCount(); ++i)
        expected.data()[i] |= 0xFF000000u;
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
}

// Width 31 puts channel values of 192 and above into the lines, which must be
// written as runs of one.
INSTANTIATE_TEST_SUITE_P(EveryDepth, PcxRoundTrip,
                         testing::Values(PcxWrite{1, 17, 5, false}, PcxWrite{4, 17, 5, false},
                                         PcxWrite{8, 17, 5, false}, PcxWrite{8, 1, 1, false},
                                         PcxWrite{8, 31, 3, false}, PcxWrite{15, 17, 5, false},
                                         PcxWrite{16, 17, 5, false}, PcxWrite{24, 17, 5, false},
                                         PcxWrite{24, 31, 3, false}, PcxWrite{24, 200, 2, false},
                                         PcxWrite{32, 17, 5, true}, PcxWrite{32, 16, 5, false}),
                         [](const auto& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

// The length has six bits, so 63 is the longest run and 130 equal bytes need three. The width is
// even on purpose: no padding byte joins or follows the last run.
TEST(PcxEncoder, LongRunsSplitIntoRunsOf63)
{
    const Bitmap src = Bitmap::filled(130, 1, rgb(0xC8, 0x10, 0x10)).take();
    const Bytes bytes = test::encodeToBytes(encodePcx, src, 24);
    // Red plane: 63 + 63 + 4 of 0xC8, as three runs.
    ASSERT_GE(bytes.size(), 134u);
    // Each run takes two bytes, so the lengths sit at 128, 130 and 132, with their values between
    // them.
    EXPECT_EQ(bytes[128], 0xC0 | 63);
    EXPECT_EQ(bytes[129], 0xC8);
    EXPECT_EQ(bytes[130], 0xC0 | 63);
    EXPECT_EQ(bytes[132], 0xC0 | 4);
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(maxDifference(src, back->bitmap), 0) << firstDifference(src, back->bitmap);
}

// ---------------------------------------------------------------------------
// Files other programs wrote (tests/fixtures/pcx, see README.txt there): a 7x5
// picture red = 36x, green = 60y, blue = 20(x+y), alpha 255 - 30x - 10y, grey
// 30x + 7y; and a 13x5 black-and-white one, white where (3x + y) mod 4 < 2.

enum class Content { Colour, ColourAlpha, Grey, BlackWhite };

// Over 7x5 pixels every formula stays within a byte: at (6, 4) the colour is 216, 240, 200, the
// alpha 35 and the grey 208. Alpha never reaches zero, so the reader's rule for an all-zero alpha
// plane plays no part. In row 0 the black-and-white picture starts white, black, black, white.
std::uint32_t expectedPixel(Content c, int x, int y)
{
    const int g = 30 * x + 7 * y;
    switch (c) {
    case Content::Colour:
        return rgb(36 * x, 60 * y, 20 * (x + y));
    case Content::ColourAlpha:
        return argb(std::uint32_t(255 - 30 * x - 10 * y), 36 * x, 60 * y, 20 * (x + y));
    case Content::Grey:
        return rgb(g, g, g);
    // Stands for BlackWhite; a new Content value without its own case would silently get this
    // pattern.
    default:
        return (3 * x + y) % 4 < 2 ? rgb(255, 255, 255) : rgb(0, 0, 0);
    }
}

struct PcxFixture {
    const char* file;
    int width;
    // The bit depth the reader must report, which tells a palette or grey file from a true-colour
    // one.
    int depth;
    Content content;
};

std::ostream& operator<<(std::ostream& os, const PcxFixture& f) { return os << f.file; }

class PcxFixtures : public testing::TestWithParam<PcxFixture> {};

TEST_P(PcxFixtures, DecodesEveryPixel)
{
    const PcxFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("pcx/") + f.file);
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // The size must be settled before the loop, which reads pixels by the expected width and
    // height.
    ASSERT_EQ(back->bitmap.width(), f.width);
    ASSERT_EQ(back->bitmap.height(), 5);
    EXPECT_EQ(back->bitDepth, f.depth);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < f.width; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), expectedPixel(f.content, x, y)) << "at " << x << "," << y;
}

// At 13 pixels wide, a row of the 1-bit picture crosses a byte boundary: 8 pixels, then 5.
INSTANTIATE_TEST_SUITE_P(OtherWriters, PcxFixtures,
                         testing::Values(PcxFixture{"pil_rgb_24.pcx", 7, 24, Content::Colour},
                                         PcxFixture{"pil_palette_8.pcx", 7, 8, Content::Colour},
                                         PcxFixture{"pil_grey_8.pcx", 7, 8, Content::Grey},
                                         PcxFixture{"pil_bw_1.pcx", 13, 1, Content::BlackWhite},
                                         PcxFixture{"im_palette_8.pcx", 7, 8, Content::Colour},
                                         PcxFixture{"im_rgba_32.pcx", 7, 32, Content::ColourAlpha}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             // Test names may not hold a dot, so pil_bw_1.pcx becomes
                             // pil_bw_1_pcx. The cast is needed because isalnum is undefined for
                             // negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Files built here, for the layouts no program at hand writes.

struct Head {
    // The defaults describe a 1x1 picture of 8 bits in one plane, so a test names just the fields
    // it is about. Designated initializers must follow the declaration order, so moving a field
    // breaks the callers.
    int version = 5;
    int encoding = 1;
    int bits = 8;
    int xmin = 0;
    int ymin = 0;
    int xmax = 0;
    int ymax = 0;
    int planes = 1;
    int bytesPerLine = 2;
    // At most 16 entries, which fill header bytes 16 to 63; left empty, those bytes stay zero.
    std::vector<std::uint32_t> palette16 = {};  // 0xRRGGBB
};

// Writes the fields as given, with no check that they agree, so that impossible headers can be
// built as well. The rest must already be run-length coded: it is appended unchanged.
Bytes pcxFile(const Head& h, const Bytes& rest)
{
    Bytes f(128, 0);
    f[0] = 10;
    f[1] = std::uint8_t(h.version);
    f[2] = std::uint8_t(h.encoding);
    f[3] = std::uint8_t(h.bits);
    const int window[4] = {h.xmin, h.ymin, h.xmax, h.ymax};
    for (int i = 0; i < 4; ++i) {
        // Low byte first: 15999 is 0x3E7F and is stored as 0x7F 0x3E.
        f[4 + 2 * i] = std::uint8_t(window[i]);
        f[5 + 2 * i] = std::uint8_t(window[i] >> 8);
    }
    for (std::size_t i = 0; i < h.palette16.size(); ++i) {
        f[16 + 3 * i] = std::uint8_t(h.palette16[i] >> 16);
        f[17 + 3 * i] = std::uint8_t(h.palette16[i] >> 8);
        f[18 + 3 * i] = std::uint8_t(h.palette16[i]);
    }
    f[65] = std::uint8_t(h.planes);
    f[66] = std::uint8_t(h.bytesPerLine);
    f[67] = std::uint8_t(h.bytesPerLine >> 8);
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

// Sixteen distinct colours for the header palette.
std::vector<std::uint32_t> sixteen()
{
    std::vector<std::uint32_t> p;
    // Entry 5 is red 80, green 215, blue 26. The three channels differ within every entry, so
    // swapped channels show up as well as a wrong index.
    for (std::uint32_t i = 0; i < 16; ++i)
        p.push_back((i * 16) << 16 | (255 - i * 8) << 8 | (i * 5 + 1));
    return p;
}

std::uint32_t entry(int i)
{
    const std::uint32_t c = sixteen()[std::size_t(i)];
    // The header palette has no alpha, so the reader has to give opaque colours. The index must be
    // 0 to 15.
    return 0xFF000000u | c;
}

TEST(PcxDecoder, OneBitInFourPlanesIndexesTheHeaderPalette)
{
    // 10x1, 2 bytes per line per plane; plane k holds bit k of each index.
    // Indices: 0 1 2 3 4 5 6 7 8 15.
    //   plane 0 (bit 0): 0101 0101 01.. -> 0x55 0x40
    //   plane 1 (bit 1): 0011 0011 01.. -> 0x33 0x40
    //   plane 2 (bit 2): 0000 1111 01.. -> 0x0F 0x40
    //   plane 3 (bit 3): 0000 0000 11.. -> 0x00 0xC0 (as a run of one)
    const Bytes rest = {0x55, 0x40, 0x33, 0x40, 0x0F, 0x40, 0x00, 0xC1, 0xC0};
    auto back = decode(pcxFile({.bits = 1, .xmax = 9, .planes = 4, .bytesPerLine = 2, .palette16 = sixteen()}, rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 4);
    // The last two pixels come from the second byte of each plane. Pixel 8 has its bit set in
    // plane 3 alone, giving 8; pixel 9 has it set in all four, giving 1 + 2 + 4 + 8 = 15.
    const std::vector<int> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15};
    std::vector<std::uint32_t> expected;
    for (int i : indices)
        expected.push_back(entry(i));
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(PcxDecoder, FourBitsInOnePlaneIndexesTheHeaderPalette)
{
    // 3x2, high nibble first; 2 bytes per line.
    const Bytes rest = {0x1F, 0x70, 0x23, 0x40};
    auto back = decode(pcxFile({.bits = 4, .xmax = 2, .ymax = 1, .bytesPerLine = 2, .palette16 = sixteen()}, rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 4);
    // 0x1F gives 1 and 15, and 0x70 gives 7; its low nibble lies past the third pixel and is
    // ignored. The second row starts on a new byte: 0x23 0x40 gives 2, 3, 4.
    const std::vector<std::uint32_t> expected = {entry(1), entry(15), entry(7), entry(2), entry(3), entry(4)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(PcxDecoder, OneBitInOnePlaneIsBlackAndWhite)
{
    // The header palette is ignored for 1-bit pictures.
    const Bytes rest = {0xA0, 0x00};
    auto back = decode(pcxFile({.bits = 1, .xmax = 3, .palette16 = sixteen()}, rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 1);
    // 0xA0 starts with the bits 1010, and a set bit is white. Had the palette been used, a clear
    // bit would have given entry 0, which is a green.
    const std::vector<std::uint32_t> expected = {rgb(255, 255, 255), rgb(0, 0, 0), rgb(255, 255, 255), rgb(0, 0, 0)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(PcxDecoder, EightBitsWithoutATrailingPaletteAreGrey)
{
    // Two plain bytes, a run of one for 0xFF, then the padding byte that completes the four-byte
    // line. The file is far too short to end in a 769-byte palette, so each value is taken as a
    // grey level.
    const Bytes rest = {0x00, 0x7F, 0xC1, 0xFF, 0x00};
    auto back = decode(pcxFile({.xmax = 2, .bytesPerLine = 4}, rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 8);
    const std::vector<std::uint32_t> expected = {rgb(0, 0, 0), rgb(127, 127, 127), rgb(255, 255, 255)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(PcxDecoder, WindowIsInclusiveAndMayStartAnywhere)
{
    // Window (3,7)-(4,8): 2x2.
    const Bytes rest = {10, 20, 30, 40};
    // The width is 4 - 3 + 1 = 2 and the height 8 - 7 + 1 = 2. The window's start shifts nothing:
    // the first byte is pixel (0, 0).
    auto back = decode(pcxFile({.xmin = 3, .ymin = 7, .xmax = 4, .ymax = 8}, rest));
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->bitmap.width(), 2);
    ASSERT_EQ(back->bitmap.height(), 2);
    const std::vector<std::uint32_t> expected = {rgb(10, 10, 10), rgb(20, 20, 20), rgb(30, 30, 30), rgb(40, 40, 40)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(PcxDecoder, RunsMayCrossScanLineEnds)
{
    // 2x3 with 2 bytes per line: a run of 3 covers line 0 and half of line 1,
    // a run of 5 the rest, and its last two bytes, past the last line, are dropped.
    const Bytes rest = {0xC3, 50, 0xC5, 60};
    auto back = decode(pcxFile({.xmax = 1, .ymax = 2}, rest));
    ASSERT_TRUE(back) << back.error().message;
    const std::vector<std::uint32_t> expected = {rgb(50, 50, 50), rgb(50, 50, 50), rgb(50, 50, 50),
                                                 rgb(60, 60, 60), rgb(60, 60, 60), rgb(60, 60, 60)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(PcxDecoder, FourPlanesWithZeroAlphaEverywhereAreOpaque)
{
    // 2x1: planes R, G, B, A.
    const Bytes rest = {1, 2, 3, 4, 5, 6, 0, 0};
    auto back = decode(pcxFile({.xmax = 1, .planes = 4}, rest));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 32);
    // Each plane gives one byte per pixel: red 1 2, green 3 4, blue 5 6. An alpha plane of zeros
    // is taken as unused; the im_rgba_32.pcx fixture shows that one with other values is kept.
    const std::vector<std::uint32_t> expected = {rgb(1, 3, 5), rgb(2, 4, 6)};
    EXPECT_EQ(pixelsOf(back->bitmap), expected);
}

TEST(PcxDecoder, OlderVersionsReadTheSame)
{
    for (int version : {0, 2, 3, 4}) {
        // 0x5A holds the indices 5 and 10; the second byte pads the line to two bytes.
        auto back = decode(pcxFile({.version = version, .bits = 4, .xmax = 1, .palette16 = sixteen()}, {0x5A, 0}));
        ASSERT_TRUE(back) << version << ": " << back.error().message;
        EXPECT_EQ(back->bitmap.pixel(0, 0), entry(5)) << version;
        EXPECT_EQ(back->bitmap.pixel(1, 0), entry(10)) << version;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

std::vector<test::BrokenFile> pcxBrokenFiles()
{
    // A 4x4 picture with exactly its 16 bytes of pixels, each a plain byte, so cutting a single
    // byte off the end already leaves it incomplete.
    const Bytes valid = pcxFile({.xmax = 3, .ymax = 3, .bytesPerLine = 4}, Bytes(16, 7));
    Bytes notPcx = valid;
    notPcx[0] = 'P';
    // Most rows change one thing in a file that would otherwise read. The backwards window gives a
    // width of 4 - 5 + 1 = 0. Ten pixels at 8 bytes per line cannot fit. The 16000x16000 picture
    // is within the size limit but its two runs give 126 bytes, so the refusal has to come from
    // the data. The run without its value follows two good bytes of the four that a 2x2 picture
    // needs.
    return test::brokenFiles("pcx", decodePcx, {
        {"empty", "header truncated", {}},
        {"header_cut_short", "header truncated", Bytes(valid.begin(), valid.begin() + 127)},
        {"wrong_manufacturer", "manufacturer", notPcx},
        {"version_6", "version 6", pcxFile({.version = 6}, Bytes(4))},
        {"uncompressed", "encoding 0", pcxFile({.encoding = 0}, Bytes(4))},
        {"two_bits_one_plane", "2 bits and 1 planes", pcxFile({.bits = 2}, Bytes(4))},
        {"eight_bits_two_planes", "8 bits and 2 planes", pcxFile({.planes = 2}, Bytes(4))},
        {"one_bit_three_planes", "1 bits and 3 planes", pcxFile({.bits = 1, .planes = 3}, Bytes(4))},
        {"window_backwards", "window", pcxFile({.xmin = 5, .xmax = 4}, Bytes(4))},
        {"huge_size", "out of range", pcxFile({.xmax = 65535, .ymax = 65535, .bytesPerLine = 65535}, Bytes(64))},
        {"bytes_per_line_too_few", "bytes per line", pcxFile({.xmax = 9, .bytesPerLine = 8}, Bytes(20))},
        {"bytes_per_line_zero", "bytes per line", pcxFile({.bytesPerLine = 0}, Bytes(4))},
        {"allowed_size_without_its_pixels", "truncated",
         pcxFile({.xmax = 15999, .ymax = 15999, .bytesPerLine = 16000}, {0xFF, 1, 0xFF, 1})},
        {"pixels_cut_short", "truncated", Bytes(valid.begin(), valid.end() - 1)},
        {"run_without_its_value", "truncated", pcxFile({.xmax = 1, .ymax = 1}, {0xC2, 1, 0xC2})},
        {"pixels_end_at_the_trailing_palette", "truncated", [] {
             // 8x8 with 63 bytes of pixels before the palette: one short.
             Bytes f = pcxFile({.xmax = 7, .ymax = 7, .bytesPerLine = 8}, Bytes(63, 1));
             // The marker is below 0xC0, so a reader that ran on into the palette would take it as
             // the missing 64th pixel and accept the file.
             f.push_back(0x0C);
             f.insert(f.end(), 768, 0x33);
             return f;
         }()},
    });
}

}  // namespace vantelo::codecs
