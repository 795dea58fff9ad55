// GIF reading: the first frame onto the logical screen, transparency, fixture
// files, damaged and odd files.
#include "gif_test_builders.h"

#include "codec_cases.h"

#include <gtest/gtest.h>

namespace vantelo::codecs {
namespace {

using namespace giftest;

// ---------------------------------------------------------------------------
// Reading the fixtures
// ---------------------------------------------------------------------------

struct FixtureCase {
    const char* file;
    int width, height;
    bool transparent;
    // Compared only when transparent is set, so the opaque cases can leave it at 0.
    std::uint32_t transparentColour;
    // Takes screen coordinates, not frame coordinates, so it also describes the area that the
    // frame leaves uncovered.
    std::function<std::uint32_t(int, int)> pixel;  // the expected 0xAARRGGBB
};

// gtest prints a failing parameter with this operator. Without it the message would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FixtureCase& c) { return os << c.file; }

class GifFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(GifFixture, DecodesAsTheViewerShowsIt)
{
    const FixtureCase& c = GetParam();
    const Bytes bytes = test::readFile((fixtureDir() / c.file).string());
    // An empty result is reported as a missing fixture here, so that it does not show up as a
    // decoding error further down.
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << (fixtureDir() / c.file);
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& b = decoded->bitmap;
    EXPECT_EQ(decoded->bitDepth, 8);
    // The size is asserted before the loops, which read every pixel of the expected size.
    ASSERT_EQ(b.width(), c.width);
    ASSERT_EQ(b.height(), c.height);
    EXPECT_EQ(b.transparent, c.transparent);
    if (c.transparent) {
        EXPECT_EQ(b.transparentColour, c.transparentColour);
    }
    // ASSERT stops at the first wrong pixel, so a shifted picture gives one message and not one
    // for each pixel.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(b.pixel(x, y), c.pixel(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, GifFixture,
    testing::Values(
        // The transparent colour is the background entry (green), not the
        // transparent index's own blue.
        FixtureCase{"background_differs.gif", 5, 3, true, kGreen,
                    [](int x, int y) -> std::uint32_t {
                        // The first condition wins: at (3,0) the sum 3 is odd, but the pixel is
                        // transparent and therefore green. Of the others, (1,0) is red and (2,0)
                        // is grey.
                        return (x + y) % 3 == 0 ? kGreen : opaque((x + y) % 2 ? kRed : kGrey);
                    }},
        FixtureCase{"interlaced.gif", 7, 11, false, 0,
                    [](int x, int y) { return opaque(indexColour(y * 7 + x)); }},
        FixtureCase{"local_table.gif", 6, 4, false, 0,
                    [](int x, int y) { return opaque(indexColour((x + 6 * y) % 16)); }},
        FixtureCase{"frame_offset.gif", 9, 7, false, 0,
                    [](int x, int y) {
                        // The frame is 4 x 3 pixels at (3,2), and the right and bottom limits 7
                        // and 5 are exclusive.
                        const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
                        // Inside, the index counts up from 4 in rows of four, so (5,3) has 4 + 2 +
                        // 4 = 10. Outside, the background index 3 shows.
                        return opaque(indexColour(inside ? 4 + (x - 3) + 4 * (y - 2) : 3));
                    }},
        // No global table: transparent colour from the local table; the column
        // the frame leaves uncovered is transparent too.
        FixtureCase{"no_global_table.gif", 4, 3, true, kGrey,
                    [](int x, int y) -> std::uint32_t {
                        // The frame starts at column 1, so x - 1 is the column within it. Index 3
                        // is the transparent one there, which keeps the lookup below within its
                        // three colours: (1,0) is red and (2,1) is blue.
                        if (x == 0 || (x - 1 + y) % 4 == 3)
                            return kGrey;
                        static constexpr std::uint32_t kColours[] = {kRed, kGreen, kBlue};
                        return opaque(kColours[(x - 1 + y) % 4]);
                    }}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        // gtest allows only letters, digits and underscores in test names, so the name ends before
        // the dot: "frame_offset.gif" becomes "frame_offset".
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// Ties the files on disk to the functions that build them. After a change to a builder this fails
// until the fixtures are written again with the disabled test below.
TEST(GifFixtureFiles, MatchTheirGenerator)
{
    for (const FixtureFile& f : kFixtureFiles)
        EXPECT_EQ(test::readFile((fixtureDir() / f.name).string()), f.make().bytes()) << f.name;
}

// Writes the fixtures again: --gtest_also_run_disabled_tests --gtest_filter=*WriteFixtures
TEST(GifFixtureFiles, DISABLED_WriteFixtures)
{
    std::filesystem::create_directories(fixtureDir());
    // Writes the same bytes that MatchTheirGenerator compares with. The binary mode matters on
    // platforms that translate line ends, where a byte 0x0A would otherwise grow to two.
    for (const FixtureFile& f : kFixtureFiles) {
        const Bytes bytes = f.make().bytes();
        std::ofstream(fixtureDir() / f.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// ---------------------------------------------------------------------------
// Damaged and odd files
// ---------------------------------------------------------------------------

HandGif plainGif(int width, int height)
{
    // A simple valid file whose frame is as large as its screen. The cases in gifBrokenFiles()
    // start from it and damage one thing each.
    HandGif g;
    g.screenWidth = width, g.screenHeight = height, g.width = width, g.height = height;
    // All 256 entries make the table 768 bytes long. The offsets 13 + 768 in gifBrokenFiles()
    // depend on this size.
    g.globalTable = indexTable(256);
    // The mask keeps each index inside the table: at (19,19) the sum is 380, which becomes 124.
    g.pixels = pixelsBy(width, height, [](int x, int y) { return (x * 13 + y * 7) & 0xFF; });
    return g;
}

TEST(GifBroken, EveryPrefixOfAGoodFileFailsCleanly)
{
    const Bytes good = frameOffsetGif().bytes();
    // Adding 2 to n, and not subtracting it from the unsigned size, cannot wrap around. The last
    // prefix tried is three bytes short of the file.
    for (std::size_t n = 0; n + 2 < good.size(); ++n)
        EXPECT_FALSE(decode(test::truncated(good, n))) << n << " bytes";
    // The trailer is not needed: reading stops after the first image.
    EXPECT_TRUE(decode(test::truncated(good, good.size() - 1)));
}

struct OddGif {
    const char* what;
    HandGif gif;
    // The size of the decoded picture, which may differ from the screen size stored in the file.
    int width, height;
    std::function<std::uint32_t(int, int)> pixel;
};

std::ostream& operator<<(std::ostream& os, const OddGif& c) { return os << c.what; }

// Each case has its own block and its own HandGif, so a field set for one file cannot leak into
// the next.
std::vector<OddGif> oddGifs()
{
    std::vector<OddGif> cases;
    {
        // The screen grows to cover a frame placed outside it.
        HandGif g;
        // The frame ends at 10 + 3 = 13 and 6 + 2 = 8, which gives the 13 x 8 picture expected
        // below.
        g.screenWidth = 4, g.screenHeight = 4, g.left = 10, g.top = 6, g.width = 3, g.height = 2;
        g.globalTable = indexTable(8);
        g.background = 5;
        g.pixels = pixelsBy(3, 2, [](int x, int y) { return x + 3 * y; });
        cases.push_back({"frame outside the screen", g, 13, 8, [](int x, int y) {
                             // Lower bounds are enough, because the picture ends where the frame
                             // ends.
                             const bool inside = x >= 10 && y >= 6;
                             return opaque(indexColour(inside ? (x - 10) + 3 * (y - 6) : 5));
                         }});
    }
    {
        HandGif g;
        // With no screen size, the frame alone sets the picture: 1 + 3 = 4 wide and 1 + 2 = 3
        // high. The top row and the left column stay in the background colour, entry 0.
        g.screenWidth = 0, g.screenHeight = 0, g.left = 1, g.top = 1, g.width = 3, g.height = 2;
        g.globalTable = indexTable(8);
        // The indices start at 1, so the frame's first pixel differs from the background. In
        // screen coordinates the same value is x + 3 * (y - 1).
        g.pixels = pixelsBy(3, 2, [](int x, int y) { return 1 + x + 3 * y; });
        cases.push_back({"screen size zero", g, 4, 3, [](int x, int y) {
                             return opaque(indexColour(x >= 1 && y >= 1 ? x + 3 * (y - 1) : 0));
                         }});
    }
    {
        // Two colours in the map, 8-bit codes in the data: 2..255 come out black.
        HandGif g;
        g.screenWidth = 4, g.screenHeight = 1, g.width = 4, g.height = 1;
        g.globalTable = {kRed, kBlue};
        // The code size is set by hand because 5 and 255 do not fit the one-bit indices that a
        // table of two would need.
        g.minCodeSize = 8;
        g.pixels = {0, 1, 5, 255};
        cases.push_back({"colour index beyond the map", g, 4, 1, [](int x, int) {
                             static constexpr std::uint32_t kWant[] = {kRed, kBlue, 0, 0};
                             return opaque(kWant[x]);
                         }});
    }
    {
        HandGif g;
        g.screenWidth = 3, g.screenHeight = 1, g.width = 3, g.height = 1;
        g.pixels = {0, 1, 2};
        cases.push_back({"no colour table at all", g, 3, 1, [](int, int) { return opaque(0); }});
    }
    {
        // A graphic control block of the wrong length is ignored.
        HandGif g = backgroundDiffersGif();
        // The proper length is 4. With the block ignored there is no transparency, so the pixels
        // that are green in background_differs.gif show their own blue here.
        g.gceLength = 3;
        cases.push_back({"malformed control block", g, 5, 3, [](int x, int y) {
                             return opaque((x + y) % 3 == 0 ? kBlue : (x + y) % 2 ? kRed : kGrey);
                         }});
    }
    {
        // The background index lies beyond the global table: black.
        HandGif g = frameOffsetGif();
        g.globalTable = indexTable(2);
        g.background = 200;
        // The pixels use only the indices 0 and 1, which the shortened table still has, so the
        // background is the only index out of range.
        g.pixels = pixelsBy(4, 3, [](int x, int) { return x % 2; });
        cases.push_back({"background index beyond the table", g, 9, 7, [](int x, int y) {
                             const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
                             return opaque(inside ? indexColour((x - 3) % 2) : 0);
                         }});
    }
    return cases;
}

class GifOdd : public testing::TestWithParam<OddGif> {};

TEST_P(GifOdd, DecodesToADefinedPicture)
{
    const OddGif& c = GetParam();
    auto decoded = decode(c.gif.bytes());
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& b = decoded->bitmap;
    ASSERT_EQ(b.width(), c.width);
    ASSERT_EQ(b.height(), c.height);
    // None of the odd files may come out transparent, not even the one whose control block is
    // malformed.
    EXPECT_FALSE(b.transparent);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(b.pixel(x, y), c.pixel(x, y)) << "at " << x << "," << y;
}

// Without a name function gtest numbers the cases. The descriptions contain spaces, which test
// names cannot have; they appear in the failure output through operator<<.
INSTANTIATE_TEST_SUITE_P(Odd, GifOdd, testing::ValuesIn(oddGifs()));

}  // namespace

// Stands outside the unnamed namespace so that other source files can call it.
std::vector<test::BrokenFile> gifBrokenFiles()
{
    // The offsets below follow the layout of this file: 13 bytes of signature and screen
    // descriptor, 768 of colour table, 10 of image descriptor, then the LZW minimum code size at
    // offset 791.
    const Bytes good = plainGif(20, 20).bytes();
    std::vector<test::BrokenCase> cases;
    cases.push_back({"five bytes", "", {'G', 'I', 'F', '8', '9'}});
    cases.push_back({"not a GIF", "", {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}});
    cases.push_back({"cut inside the colour table", "", test::truncated(good, 13 + 100)});
    cases.push_back({"cut after the image descriptor", "", test::truncated(good, 13 + 768 + 10)});
    cases.push_back({"LZW data cut in the middle", "", test::truncated(good, good.size() - 200)});
    cases.push_back({"LZW data without its last sub-blocks", "", test::truncated(good, good.size() - 3)});
    {
        // Keeps the header and the complete colour table, so that the next byte is read as the
        // start of a record.
        Bytes b(good.begin(), good.begin() + 13 + 768);
        b.push_back(0x3B);
        cases.push_back({"trailer before any image", "", b});
    }
    {
        Bytes b(good.begin(), good.begin() + 13 + 768);
        // Records start with 0x2C for an image, 0x21 for an extension or 0x3B for the trailer.
        // Zero is none of them.
        b.push_back(0x00);
        cases.push_back({"unknown record type", "", b});
    }
    {
        HandGif g = plainGif(2, 2);
        // 65535 x 65535 is 4294836225 pixels, which overflows a signed 32-bit integer and just
        // fits an unsigned one.
        g.screenWidth = g.screenHeight = 65535;
        cases.push_back({"screen of 65535 x 65535 for a 2 x 2 frame", "", g.bytes()});
    }
    {
        HandGif g = plainGif(2, 2);
        g.width = g.height = 16000;  // within the pixel limit, but a few bytes of data
        cases.push_back({"16000 x 16000 frame over 2 x 2 pixels of data", "", g.bytes()});
    }
    {
        HandGif g = plainGif(2, 2);
        g.width = g.height = 65535;
        cases.push_back({"65535 x 65535 frame", "", g.bytes()});
    }
    {
        HandGif g = plainGif(2, 2);
        g.width = 0;
        cases.push_back({"frame of width 0", "", g.bytes()});
    }
    // 20 x 20 is 400 pixels, one more than the limit allows.
    cases.push_back({"frame larger than the limit", "", plainGif(20, 20).bytes(), Limits{399}});
    {
        HandGif g = plainGif(5, 5);
        // The frame has only 25 pixels and stays below the limit, so it is the screen's 400 that
        // must be refused.
        g.screenWidth = g.screenHeight = 20;
        cases.push_back({"screen larger than the limit", "", g.bytes(), Limits{399}});
    }
    {
        Bytes b = plainGif(4, 4).bytes();
        b[13 + 768 + 10] = 12;  // LZW minimum code size beyond 8
        cases.push_back({"LZW code size 12", "", b});
    }
    return test::brokenFiles("gif", decodeGif, std::move(cases));
}

}  // namespace vantelo::codecs
