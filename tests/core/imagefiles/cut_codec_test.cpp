// Dr. Halo CUT pictures: run-length rows, the companion palette beside the file
// or a grey ramp, and broken files.
#include <gtest/gtest.h>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// Rows of codes, each row prefixed with its byte count.
Bytes cutFile(int width, int height, const std::vector<Bytes>& rows)
{
    Bytes b;
    put16(b, unsigned(width));
    put16(b, unsigned(height));
    put16(b, 0);
    for (const Bytes& row : rows) {
        put16(b, unsigned(row.size()));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// 5 x 3: a run, literals, a row ended early (filled with entry 0).
const std::vector<Bytes> kRows = {
    {0x83, 7, 0x02, 1, 2, 0},  // 7 7 7 1 2
    {0x05, 9, 8, 7, 6, 5, 0},  // 9 8 7 6 5
    {0x82, 3, 0},              // 3 3 then entry 0
};
const int kExpected[3][5] = {{7, 7, 7, 1, 2}, {9, 8, 7, 6, 5}, {3, 3, 0, 0, 0}};

// A palette whose entry i is (i * 10, 255 - i, 40) on a 0..63 scale per channel.
Bytes palFile(int entries)
{
    Bytes b = {'A', 'H'};
    put16(b, 0xE3);
    put16(b, 0);
    b.push_back('A');
    b.push_back(0);
    put16(b, 0);
    put16(b, 0);
    put16(b, unsigned(entries - 1));
    put16(b, 63);
    put16(b, 63);
    put16(b, 63);
    const std::string name = "Dr. Halo";
    for (int i = 0; i < 20; ++i)
        b.push_back(i < int(name.size()) ? std::uint8_t(name[std::size_t(i)]) : 0);
    for (int i = 0; i < entries; ++i) {
        if (b.size() / 512 != (b.size() + 5) / 512)
            b.resize((b.size() / 512 + 1) * 512, 0);
        put16(b, unsigned(i % 64));
        put16(b, unsigned(63 - i % 64));
        put16(b, 20);
    }
    return b;
}

std::uint32_t palColour(int i) { return argb(255, ((i % 64) * 255 + 31) / 63, ((63 - i % 64) * 255 + 31) / 63, (20 * 255 + 31) / 63); }

TEST(CutCodec, GreyRampWithoutACompanionPalette)
{
    auto decoded = decodeCut(cutFile(5, 3, kRows), {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitDepth, 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::uint32_t v = std::uint32_t(kExpected[y][x]);
            EXPECT_EQ(decoded->bitmap.pixel(x, y), argb(255, v, v, v)) << x << "," << y;
        }
}

TEST(CutCodec, CompanionPaletteBesideTheFile)
{
    test::TempDir dir;
    const Bytes cut = cutFile(5, 3, kRows);
    test::writeFile(dir.file("pic.cut"), cut);
    test::writeFile(dir.file("pic.pal"), palFile(100));  // entries past 85 sit in the second block
    DecodeContext context;
    context.path = dir.file("pic.cut");
    auto decoded = decodeCut(cut, context);
    ASSERT_TRUE(decoded);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(decoded->bitmap.pixel(x, y), palColour(kExpected[y][x])) << x << "," << y;

    // Entry 90 lies in the second 512-byte block of the palette file.
    const Bytes far = cutFile(1, 1, {{0x81, 90, 0}});
    test::writeFile(dir.file("far.cut"), far);
    test::writeFile(dir.file("far.pal"), palFile(100));
    context.path = dir.file("far.cut");
    auto farDecoded = decodeCut(far, context);
    ASSERT_TRUE(farDecoded);
    EXPECT_EQ(farDecoded->bitmap.pixel(0, 0), palColour(90));
}

}  // namespace

std::vector<test::BrokenFile> cutBrokenFiles()
{
    return test::brokenFiles("cut", decodeCut, {
        {"header cut short", "", {1, 0, 1}},
        {"rows missing", "", cutFile(5, 3, {kRows[0]})},
        {"run past the row", "", cutFile(2, 1, {{0x83, 7, 0}})},
        {"literal run past its data", "", cutFile(5, 1, {{0x05, 1, 2}})},
        {"run without its value", "", cutFile(5, 1, {{0x85}})},
        {"claims far more pixels than its data", "", cutFile(60000, 60000, {{0x81, 1, 0}})},
        {"zero width", "", cutFile(0, 3, kRows)},
    });
}

}  // namespace vantelo::codecs
