// Quarter turns and flips: the mapping of every pixel (all four bytes) against
// the plain rule on odd sizes, the corners, and the round trips.
#include <gtest/gtest.h>

#include "convert/conversion_job.h"
#include "convert/job_operations.h"
#include "ops/turns.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Every pixel different in all four bytes' worth (multiplying by an odd number is
// a bijection), so a misplaced or half-copied pixel shows.
Bitmap codedPicture(int width, int height)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, std::uint32_t(y * width + x + 1) * 2654435761u);
    return b;
}

// The rule, pixel by pixel: where source (x, y) goes.
Bitmap plainTurn(const Bitmap& source, TurnKind kind)
{
    const int w = source.width(), h = source.height();
    const bool sideways = kind == TurnKind::Left || kind == TurnKind::Right;
    Bitmap out = Bitmap::filled(sideways ? h : w, sideways ? w : h, 0).take();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = source.pixel(x, y);
            switch (kind) {
            case TurnKind::Left: out.setPixel(y, w - 1 - x, p); break;
            case TurnKind::Right: out.setPixel(h - 1 - y, x, p); break;
            case TurnKind::FlipH: out.setPixel(w - 1 - x, y, p); break;
            case TurnKind::FlipV: out.setPixel(x, h - 1 - y, p); break;
            }
        }
    return out;
}

struct Operation {
    TurnKind kind;
    JobOperation run;
    const char* name;
};
const Operation kOperations[] = {
    {TurnKind::Left, TurnLeftBitmap, "left"},
    {TurnKind::Right, TurnRightBitmap, "right"},
    {TurnKind::FlipH, FlipHBitmap, "flip h"},
    {TurnKind::FlipV, FlipVBitmap, "flip v"},
};

// Sizes around the 8-pixel blocks and the tiles of the fast turn: whole blocks,
// leftover columns and rows, and more than one tile each way.
TEST(Turns, EveryPixelWhereTheRuleSays)
{
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 7}, {7, 3}, {8, 8}, {8, 16}, {16, 8}, {9, 17},
                            {17, 9}, {64, 64}, {65, 63}, {130, 67}, {67, 130}, {200, 8}, {8, 200}};
    for (const auto& size : sizes) {
        const Bitmap source = codedPicture(size[0], size[1]);
        for (const Operation& op : kOperations) {
            SCOPED_TRACE(testing::Message() << op.name << " " << size[0] << "x" << size[1]);
            const Bitmap expected = plainTurn(source, op.kind);
            auto turned = turnBitmap(source, op.kind);
            ASSERT_TRUE(turned) << turned.error().message;
            EXPECT_EQ(test::firstDifference(expected, *turned), "same");

            ConversionJob job;
            Bitmap b = source.clone().take();
            EXPECT_TRUE(op.run(job, b, nullptr));
            EXPECT_EQ(test::firstDifference(expected, b), "same");
        }
    }
}

TEST(Turns, CornersOfA640x480Picture)
{
    Bitmap source = Bitmap::filled(640, 480, 0xFF000000u).take();
    const std::uint32_t kMark = 0x80123456u;  // half-transparent: alpha must travel too
    source.setPixel(0, 0, kMark);
    struct Case {
        TurnKind kind;
        int width, height, x, y;
    };
    const Case cases[] = {
        {TurnKind::Left, 480, 640, 0, 639},   // top-left ends bottom-left
        {TurnKind::Right, 480, 640, 479, 0},  // top-left ends top-right
        {TurnKind::FlipH, 640, 480, 639, 0},
        {TurnKind::FlipV, 640, 480, 0, 479},
    };
    for (const Case& c : cases) {
        auto turned = turnBitmap(source, c.kind);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->width(), c.width);
        EXPECT_EQ(turned->height(), c.height);
        EXPECT_EQ(turned->pixel(c.x, c.y), kMark) << int(c.kind);
    }
}

TEST(Turns, RoundTripsGiveTheInputBack)
{
    const std::vector<std::vector<JobOperation>> trips = {
        {TurnLeftBitmap, TurnRightBitmap},
        {TurnRightBitmap, TurnLeftBitmap},
        {FlipHBitmap, FlipHBitmap},
        {FlipVBitmap, FlipVBitmap},
        {TurnLeftBitmap, TurnLeftBitmap, TurnLeftBitmap, TurnLeftBitmap},
        {TurnLeftBitmap, TurnLeftBitmap, FlipHBitmap, FlipVBitmap},  // two turns are both flips
    };
    ConversionJob job;
    for (const auto& size : {std::pair{1, 1}, std::pair{3, 7}, std::pair{101, 37}}) {
        const Bitmap source = codedPicture(size.first, size.second);
        for (std::size_t t = 0; t < trips.size(); ++t) {
            Bitmap b = source.clone().take();
            for (JobOperation op : trips[t])
                ASSERT_TRUE(op(job, b, nullptr));
            EXPECT_EQ(test::firstDifference(source, b), "same") << "trip " << t << " on " << size.first << "x"
                                                                << size.second;
        }
    }
}

TEST(Turns, TransparencyMarksStay)
{
    Bitmap source = codedPicture(5, 3);
    source.transparent = true;
    source.transparentColour = 0x123456;
    ConversionJob job;
    for (const Operation& op : kOperations) {
        Bitmap b = source.clone().take();
        ASSERT_TRUE(op.run(job, b, nullptr));
        EXPECT_TRUE(b.transparent) << op.name;
        EXPECT_EQ(b.transparentColour, 0x123456u) << op.name;
    }
}

TEST(Turns, EmptyPictureFailsAndStaysEmpty)
{
    ConversionJob job;
    for (const Operation& op : kOperations) {
        Bitmap b;
        EXPECT_FALSE(op.run(job, b, nullptr)) << op.name;
        EXPECT_TRUE(b.empty()) << op.name;
        EXPECT_FALSE(turnBitmap(b, op.kind)) << op.name;
    }
}

}  // namespace
}  // namespace vantelo
