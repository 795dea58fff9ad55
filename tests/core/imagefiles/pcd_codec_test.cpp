// Kodak Photo CD image pacs: PhotoYCC colours, the four orientations, short files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBase = 0x30000;
constexpr int kW = 768, kH = 512;
constexpr std::size_t kPair = 2304;
constexpr std::size_t kFileSize = kBase + kPair * 256;  // 0x30000 + 768 * 512 * 1.5

// Values coded by position so a misplaced pixel tells where it came from.
std::uint8_t lumaAt(int x, int y) { return std::uint8_t((x * 7 + y * 3) & 0xFF); }
std::uint8_t c1At(int cx, int cy) { return std::uint8_t((cx + 2 * cy) & 0xFF); }
std::uint8_t c2At(int cx, int cy) { return std::uint8_t((3 * cx + cy + 40) & 0xFF); }

Bytes pcdFile(int orientation)
{
    Bytes b(kFileSize, 0);
    b[0x0E02] = std::uint8_t(0xF0 | orientation);  // only the low two bits count
    for (int pair = 0; pair < kH / 2; ++pair) {
        std::uint8_t* p = &b[kBase + std::size_t(pair) * kPair];
        for (int x = 0; x < kW; ++x) {
            p[x] = lumaAt(x, 2 * pair);
            p[kW + x] = lumaAt(x, 2 * pair + 1);
        }
        for (int cx = 0; cx < kW / 2; ++cx) {
            p[2 * kW + cx] = c1At(cx, pair);
            p[2 * kW + kW / 2 + cx] = c2At(cx, pair);
        }
    }
    return b;
}

std::uint32_t clamped(double v) { return std::uint32_t(std::min(255.0, std::max(0.0, std::round(v)))); }

// The stored pixel (x, y) by the PhotoYCC formulas.
std::uint32_t expectedColour(int x, int y)
{
    const double l = 1.3584 * lumaAt(x, y);
    const double c1 = 2.2179 * (c1At(x / 2, y / 2) - 156.0);
    const double c2 = 1.8215 * (c2At(x / 2, y / 2) - 137.0);
    return argb(255, clamped(l + c2), clamped(l - 0.194 * c1 - 0.509 * c2), clamped(l + c1));
}

TEST(PcdCodec, KnownColoursConvertByTheFormula)
{
    // Neutral chroma: grey at 1.3584 * Y; strong chroma: clamps at both ends.
    Bytes b(kFileSize, 0);
    std::uint8_t* p = &b[kBase];
    p[0] = p[1] = p[kW] = p[kW + 1] = 100, p[2 * kW] = 156, p[2 * kW + kW / 2] = 137;        // grey 136
    p[2] = 200, p[kW + 2] = 0, p[2 * kW + 1] = 255, p[2 * kW + kW / 2 + 1] = 0; // vivid
    auto decoded = decodePcd(b, {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitDepth, 24);
    EXPECT_EQ(decoded->bitmap.pixel(0, 0), argb(255, 136, 136, 136));
    EXPECT_EQ(decoded->bitmap.pixel(1, 1), argb(255, 136, 136, 136));  // 2x2 chroma block
    // Y 200, C1' = 2.2179 * 99 = 219.57, C2' = 1.8215 * -137 = -249.55:
    // R = 271.68 - 249.55 = 22, G = 271.68 - 42.60 + 127.02 -> 255, B -> 255.
    EXPECT_EQ(decoded->bitmap.pixel(2, 0), argb(255, 22, 255, 255));
    // Y 0 in the same block: R below zero, G = -42.60 + 127.02 = 84, B = 219.57.
    EXPECT_EQ(decoded->bitmap.pixel(2, 1), argb(255, 0, 84, 220));
}

struct OrientationCase {
    int orientation;
    int width, height;
    // Where the stored pixel (x, y) lands.
    void (*place)(int x, int y, int& ox, int& oy);
};

const OrientationCase kOrientations[] = {
    {0, 768, 512, [](int x, int y, int& ox, int& oy) { ox = x, oy = y; }},
    {1, 512, 768, [](int x, int y, int& ox, int& oy) { ox = y, oy = kW - 1 - x; }},  // turned counter-clockwise
    {2, 768, 512, [](int x, int y, int& ox, int& oy) { ox = kW - 1 - x, oy = kH - 1 - y; }},
    {3, 512, 768, [](int x, int y, int& ox, int& oy) { ox = kH - 1 - y, oy = x; }},  // turned clockwise
};

class PcdOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(PcdOrientation, EveryPixelLandsUpright)
{
    const OrientationCase& c = GetParam();
    auto decoded = decodePcd(pcdFile(c.orientation), {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->bitmap.width(), c.width);
    ASSERT_EQ(decoded->bitmap.height(), c.height);
    int wrong = 0;
    for (int y = 0; y < kH && wrong < 5; ++y)
        for (int x = 0; x < kW && wrong < 5; ++x) {
            int ox = 0, oy = 0;
            c.place(x, y, ox, oy);
            if (decoded->bitmap.pixel(ox, oy) != expectedColour(x, y)) {
                ADD_FAILURE() << "stored " << x << "," << y << " at " << ox << "," << oy;
                ++wrong;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(All, PcdOrientation, testing::ValuesIn(kOrientations));

}  // namespace

std::vector<test::BrokenFile> pcdBrokenFiles()
{
    // A valid image pac cut short at each of these sizes.
    const Bytes whole = pcdFile(1);
    return test::brokenFiles("pcd", decodePcd, {
        {"empty", "", test::truncated(whole, 0)},
        {"header only", "", test::truncated(whole, 0x0E03)},
        {"ends before the Base picture", "", test::truncated(whole, kBase)},
        {"ends inside the first row pair", "", test::truncated(whole, kBase + 1000)},
        {"ends one byte short", "", test::truncated(whole, kFileSize - 1)},
    });
}

std::vector<test::OverLimit> pcdOverLimit()
{
    return {{"pcd", "base_768x512", decodePcd, pcdFile(0), 768 * 512, "768x512"}};
}

}  // namespace vantelo::codecs
