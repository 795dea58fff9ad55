// The blend modes, the overlay step and the image blend operation.
#include "ops/blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "convert/conversion_job.h"
#include "convert/job_operations.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Channels written (red, green, blue, alpha) as in the worked examples.
constexpr std::uint32_t rgba(int r, int g, int b, int a) { return argb(a, r, g, b); }

// The rule written out independently, one channel at a time.
std::uint32_t blendByHand(int mode, std::uint32_t f, std::uint32_t b, int m)
{
    // Picks one 8-bit channel out of a packed pixel; s is 0, 8, 16 or 24, the last being alpha.
    auto ch = [](std::uint32_t p, int s) { return int((p >> s) & 0xFF); };
    std::uint32_t c = 0;
    for (int s = 0; s < 32; s += 8) {
        const int F = ch(f, s), B = ch(b, s);
        int v = F;
        // Modes without a case leave v at the overlay's value, which makes 0 and unknown modes
        // plain replacement. Division needs its own answer for F = 0, and the clamps matter
        // because a value above 255 would spill into the next channel when shifted into c.
        switch (mode) {
        case 1: v = std::min(F + B, 255); break;
        case 2: v = std::max(F - B, 0); break;
        case 3: v = F * B / 256; break;
        case 4: v = F == 0 ? 255 : std::min(B * 256 / F, 255); break;
        case 5: v = std::min(F, B); break;
        case 6: v = std::max(F, B); break;
        case 7: v = std::abs(F - B); break;
        case 8: v = (F + B + 1) / 2; break;
        case 9: v = std::clamp(F + B - F * B / 128, 0, 255); break;
        default: break;
        }
        c |= std::uint32_t(v) << s;
    }
    // The loop has run the operator over alpha as well; that result is dropped and the overlay's
    // own alpha put back. Without this, division with a fully transparent black overlay would get
    // alpha 255 and change the background.
    if (mode >= 1 && mode <= 9)
        c = (c & 0xFFFFFF) | (f & 0xFF000000);
    // The weight joins master alpha and overlay alpha: 127 with 255 gives 128 * 255 / 256 = 127.
    // Its maximum is 255 and not 256, so even full alpha leaves a little of the background.
    const int w = (m + 1) * int(c >> 24) / 256;
    if (w == 0)
        return b;
    std::uint32_t out = 0;
    // Mixes all four channels, alpha included, and rounds with the 128. Multiply of 200 over 100
    // at master alpha 127: c is 78 and w is 127, so (25600 - 22 * 127 + 128) / 256 = 89. The sum
    // cannot go negative, as w stays below 256.
    for (int s = 0; s < 32; s += 8)
        out |= std::uint32_t((ch(b, s) * 256 + (ch(c, s) - ch(b, s)) * w + 128) / 256) << s;
    return out;
}

TEST(BlendPixel, WorkedExamples)
{
    struct Case {
        const char* what;
        int mode;
        std::uint32_t f, b;
        int m;
        std::uint32_t expected;
    };
    // The results can be followed through the rule above. Exclusion of 255 and 255 gives 510 - 508
    // = 2, and mixing that at weight 255 leaves (65280 - 253 * 255 + 128) / 256 = 3. Full white
    // over black gives (255 * 255 + 128) / 256 = 254.
    const Case cases[] = {
        {"multiply", kBlendMultiply, rgba(200, 100, 50, 255), rgba(100, 100, 100, 255), 127, rgba(89, 70, 60, 255)},
        {"normal", kBlendNormal, rgba(255, 0, 0, 255), rgba(0, 0, 255, 255), 127, rgba(127, 0, 128, 255)},
        {"full alpha does not copy exactly", kBlendNormal, rgba(255, 255, 255, 255), rgba(0, 0, 0, 255), 255,
         rgba(254, 254, 254, 255)},
        {"master alpha 0", kBlendAdd, rgba(255, 255, 255, 255), rgba(1, 2, 3, 4), 0, rgba(1, 2, 3, 4)},
        {"overlay alpha 0, operator mode", kBlendDivision, rgba(0, 0, 0, 0), rgba(10, 20, 30, 255), 255,
         rgba(10, 20, 30, 255)},
        {"division by 0 gives 255", kBlendDivision, rgba(0, 0, 0, 255), rgba(7, 7, 7, 255), 255,
         rgba(254, 254, 254, 255)},
        {"division of equal channels clamps 256", kBlendDivision, rgba(90, 90, 90, 255), rgba(90, 90, 90, 255), 255,
         rgba(254, 254, 254, 255)},
        {"average rounds up", kBlendAverage, rgba(0, 1, 0, 255), rgba(1, 0, 0, 255), 255, rgba(1, 1, 0, 255)},
        {"exclusion", kBlendExclusion, rgba(255, 255, 0, 255), rgba(255, 0, 0, 255), 255, rgba(3, 254, 0, 255)},
        {"sub with black overlay", kBlendSub, rgba(0, 0, 0, 255), rgba(200, 100, 50, 255), 255, rgba(1, 0, 0, 255)},
        {"unknown mode is normal", 42, rgba(255, 0, 0, 255), rgba(0, 0, 255, 255), 127, rgba(127, 0, 128, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlendPixel(c.mode, c.f, c.b, c.m), c.expected) << c.what;
}

TEST(BlendPixel, EveryModeMatchesTheRuleOnRandomPixels)
{
    // mt19937 gives the same sequence for a seed on every platform, so a failure can be repeated.
    std::mt19937 random(7);
    // Mode 10 lies past the last operator and checks that an unknown mode acts as normal.
    for (int mode = 0; mode <= 10; ++mode)
        for (int i = 0; i < 20000; ++i) {
            const std::uint32_t f = random(), b = random();
            const int m = int(random() % 256);
            ASSERT_EQ(BlendPixel(mode, f, b, m), blendByHand(mode, f, b, m)) << "mode " << mode;
        }
}

TEST(BlendRow, GivesThePixelRuleForLongRows)
{
    std::mt19937 random(3);
    for (int mode = 0; mode <= 9; ++mode) {
        // A length of 1001 is no multiple of 2, 4 or 8, so code that takes several pixels at a
        // time also has to get the leftover ones right.
        std::vector<std::uint32_t> f(1001), b(1001);
        for (auto& p : f)
            p = random();
        for (auto& p : b)
            p = random();
        // blendRow overwrites the background row in place, so it works on a copy and b keeps the
        // values needed for the comparison.
        std::vector<std::uint32_t> row = b;
        blendRow(mode, f.data(), row.data(), int(row.size()), 200);
        for (std::size_t i = 0; i < row.size(); ++i)
            ASSERT_EQ(row[i], BlendPixel(mode, f[i], b[i], 200)) << "mode " << mode << " at " << i;
    }
}

TEST(ComposeOverlay, TouchesOnlyTheOverlap)
{
    const Bitmap target = test::makePositional(10, 8);
    auto overlay = Bitmap::filled(4, 3, rgba(255, 255, 255, 255));
    ASSERT_TRUE(overlay);
    struct Case {
        int x, y;
    };
    // The overlay is 4x3 on a 10x8 target. At (8, 6) a 2x2 corner remains and at (-2, -1) the top
    // and left are cut. (10, 0), (0, 8), (-4, 0) and (3, -3) just touch an edge from outside and
    // (-100, 50) is far away; these must succeed and return the target unchanged.
    const Case cases[] = {{0, 0}, {8, 6}, {-2, -1}, {10, 0}, {0, 8}, {-4, 0}, {3, -3}, {-100, 50}};
    for (const Case& c : cases) {
        auto result = ComposeOverlay(kBlendNormal, target, *overlay, c.x, c.y, 255);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->width(), 10);
        ASSERT_EQ(result->height(), 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside = x >= c.x && x < c.x + 4 && y >= c.y && y < c.y + 3;
                const std::uint32_t expected =
                    inside ? BlendPixel(kBlendNormal, overlay->pixel(x - c.x, y - c.y), target.pixel(x, y), 255)
                           : target.pixel(x, y);
                ASSERT_EQ(result->pixel(x, y), expected) << "overlay at " << c.x << "," << c.y << " pixel " << x
                                                         << "," << y;
            }
    }
}

TEST(ComposeOverlay, LargerOverlayIsClippedAndTargetKeepsItsSize)
{
    const Bitmap target = test::makePositional(5, 4);
    const Bitmap overlay = test::makeGradient(20, 20);
    auto result = ComposeOverlay(kBlendDifference, target, overlay, -3, -2, 90);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width(), 5);
    EXPECT_EQ(result->height(), 4);
    // With the overlay at (-3, -2), target pixel (4, 3) lies over overlay pixel (4 + 3, 3 + 2) =
    // (7, 5).
    EXPECT_EQ(result->pixel(4, 3), BlendPixel(kBlendDifference, overlay.pixel(7, 5), target.pixel(4, 3), 90));
}

TEST(BlendImage, BlendsTheOverlayFileOrFails)
{
    test::TempDir dir;
    Bitmap overlay = Bitmap::filled(2, 2, rgba(255, 0, 0, 255)).take();
    ASSERT_TRUE(writeImageFile(dir.file("over.png"), overlay, 0, {}, true));

    ConversionJob job;
    // The second file is the overlay. The first is never written, so the call must blend into the
    // bitmap it is given and not read that file.
    job.files = {dir.file("first.png"), dir.file("over.png")};
    // Mode, master alpha, then the position: at (1, 1) the 2x2 overlay covers the lower right of
    // the 3x3 bitmap, and (0, 0) keeps its blue.
    job.overlay = {kBlendNormal, 255, 1, 1};
    Bitmap bitmap = Bitmap::filled(3, 3, rgba(0, 0, 255, 255)).take();
    ASSERT_TRUE(BlendImage(job, bitmap, nullptr));
    EXPECT_EQ(bitmap.pixel(0, 0), rgba(0, 0, 255, 255));
    // At weight 255 red becomes 254 and blue keeps (65280 - 65025 + 128) / 256 = 1.
    EXPECT_EQ(bitmap.pixel(1, 1), rgba(254, 0, 1, 255));
    EXPECT_EQ(bitmap.pixel(2, 2), rgba(254, 0, 1, 255));

    // The command line's way: the overlay path is a field of its own.
    ConversionJob cli;
    cli.files = {dir.file("first.png")};
    cli.blendOverlayPath = dir.file("over.png");
    Bitmap other = Bitmap::filled(1, 1, rgba(0, 0, 0, 255)).take();
    ASSERT_TRUE(BlendImage(cli, other, nullptr));
    EXPECT_EQ(other.pixel(0, 0), rgba(127, 0, 0, 255));  // default alpha 127

    // The first list names no overlay at all and the second names a file that does not exist. Both
    // must return failure and leave the bitmap as it was.
    for (const std::vector<std::string>& files :
         {std::vector<std::string>{dir.file("first.png")}, {dir.file("first.png"), dir.file("missing.png")}}) {
        ConversionJob bad;
        bad.files = files;
        Bitmap kept = Bitmap::filled(3, 3, rgba(9, 9, 9, 255)).take();
        EXPECT_FALSE(BlendImage(bad, kept, nullptr));
        EXPECT_EQ(kept.pixel(1, 1), rgba(9, 9, 9, 255));
    }
}

}  // namespace
}  // namespace vantelo
