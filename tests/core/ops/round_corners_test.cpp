// Rounded corners: the cut against a plain disc-coverage rule, the frame, the
// corner flags and the job operation.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "convert/job_operations.h"
#include "convert/job_runner.h"
#include "ops/round_corners.h"
#include "test_images.h"

namespace vantelo {
namespace {

constexpr unsigned kTopLeft = 1, kTopRight = 2, kBottomLeft = 4, kBottomRight = 8, kAll = 15;

RoundCornerParams paramsFor(int radius, int border, unsigned corners = kAll, std::uint32_t borderColour = 0xFFFFFF)
{
    RoundCornerParams p;
    p.radius = radius;
    p.borderWidth = border;
    p.borderColour = borderColour;
    p.cornerColour = 0x00FF00;  // the mask's colour never reaches the picture
    p.cutTopLeft = corners & kTopLeft;
    p.cutTopRight = corners & kTopRight;
    p.cutBottomLeft = corners & kBottomLeft;
    p.cutBottomRight = corners & kBottomRight;
    return p;
}

Bitmap rounded(const Bitmap& source, const RoundCornerParams& p)
{
    auto result = RoundCornerImage(source, p);
    EXPECT_TRUE(result) << result.error().message;
    return result ? result.take() : Bitmap{};
}

// The mask pixel (i, j) of the 2r x 2r disc image is touched by the open disc of
// radius r about (r, r) when the point of its unit square nearest the centre is
// closer than r.
bool discTouches(std::int64_t i, std::int64_t j, std::int64_t r)
{
    const std::int64_t nx = std::clamp(r, i, i + 1) - r, ny = std::clamp(r, j, j + 1) - r;
    return nx * nx + ny * ny < r * r;
}

// True when pixel (x, y) of the framed w x h picture lies in a chosen corner's
// r x r square (as far as it lies in the picture) where the disc does not touch.
bool outsideTheDisc(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const RoundCornerParams& p)
{
    const std::int64_t r = p.radius;
    if (r <= 0)
        return false;
    struct Corner {
        bool on;
        std::int64_t left, top;          // the square in the picture
        std::int64_t maskLeft, maskTop;  // its quarter of the disc image
    };
    const Corner corners[] = {{p.cutTopLeft, 0, 0, 0, 0},
                              {p.cutTopRight, w - r, 0, r, 0},
                              {p.cutBottomLeft, 0, h - r, 0, r},
                              {p.cutBottomRight, w - r, h - r, r, r}};
    for (const Corner& c : corners) {
        const std::int64_t u = x - c.left, v = y - c.top;
        if (c.on && u >= 0 && u < r && v >= 0 && v < r && !discTouches(c.maskLeft + u, c.maskTop + v, r))
            return true;
    }
    return false;
}

// The rule written out pixel by pixel: frame, picture, then the cut.
Bitmap expectedPicture(const Bitmap& source, const RoundCornerParams& p)
{
    const int b = std::max(p.borderWidth, 0);
    const int w = source.width() + 2 * b, h = source.height() + 2 * b;
    Bitmap t = Bitmap::create(w, h).take();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= b && y >= b && x < b + source.width() && y < b + source.height();
            std::uint32_t pixel = inside ? source.pixel(x - b, y - b) : opaqueColour(p.borderColour);
            if (outsideTheDisc(x, y, w, h, p))
                pixel = 0;
            t.setPixel(x, y, pixel);
        }
    return t;
}

struct Case {
    int width, height, radius, border;
    unsigned corners;
};

TEST(RoundCornerImage, FollowsTheDiscCoverageRule)
{
    const Case cases[] = {
        {100, 100, 10, 0, kAll},
        {100, 80, 10, 5, kAll},
        {7, 5, 3, 0, kAll},
        {1, 1, 1, 0, kAll},           // radius 1 touches every pixel: nothing is cut
        {12, 12, 6, 0, kAll},         // the four squares meet
        {11, 9, 6, 0, kAll},          // they overlap
        {5, 3, 10, 0, kAll},          // radius beyond the picture: squares clipped
        {1, 1, 5, 2, kAll},
        {30, 20, 300, 0, kAll},
        {4, 4, INT_MAX, 0, kAll},     // no overflow; everything lies outside the discs
        {20, 9, 5, 0, kTopLeft | kBottomRight},
        {64, 48, 25, 3, kTopRight},
        {40, 30, 13, 1, kBottomLeft | kTopRight},
        {6, 4, -3, -2, kAll},         // negative radius and border do nothing
    };
    for (const Case& c : cases) {
        const RoundCornerParams p = paramsFor(c.radius, c.border, c.corners, 0x3366CC);
        const Bitmap source = test::makePositional(c.width, c.height, 130);
        const Bitmap result = rounded(source, p);
        EXPECT_EQ(test::firstDifference(expectedPicture(source, p), result), "same")
            << c.width << "x" << c.height << " radius " << c.radius << " border " << c.border << " corners "
            << c.corners;
    }
}

TEST(RoundCornerImage, Radius10On100x100)
{
    const Bitmap source = test::makePositional(100, 100);
    const Bitmap result = rounded(source, paramsFor(10, 0));
    ASSERT_EQ(result.width(), 100);
    ASSERT_EQ(result.height(), 100);
    // The same spots in each corner, mirrored.
    for (const bool right : {false, true})
        for (const bool bottom : {false, true}) {
            for (const int d : {0, 1, 5, 10}) {
                const int x = right ? 99 - d : d, y = bottom ? 99 - d : d;
                EXPECT_EQ(result.pixel(x, y), d < 5 ? 0u : source.pixel(x, y)) << x << "," << y;
            }
        }
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inCorner = (x < 10 || x >= 90) && (y < 10 || y >= 90);
            if (!inCorner) {
                ASSERT_EQ(result.pixel(x, y), source.pixel(x, y)) << x << "," << y;
            } else if (alphaOf(result.pixel(x, y)) != 255) {
                ASSERT_EQ(result.pixel(x, y), 0u) << x << "," << y;
            }
        }
}

TEST(RoundCornerImage, Border5On100x80)
{
    const Bitmap source = test::makePositional(100, 80, 130);
    const Bitmap result = rounded(source, paramsFor(10, 5, kAll, 0x3366CC));
    ASSERT_EQ(result.width(), 110);
    ASSERT_EQ(result.height(), 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 110; ++x) {
            const std::uint32_t p = result.pixel(x, y);
            const bool picture = x >= 5 && y >= 5 && x < 105 && y < 85;
            const bool inCorner = (x < 10 || x >= 100) && (y < 10 || y >= 80);
            if (picture && !inCorner) {
                ASSERT_EQ(p, source.pixel(x - 5, y - 5)) << x << "," << y;  // alpha 130 kept, not blended
            } else if (!picture) {
                ASSERT_TRUE(p == 0xFF3366CCu || (inCorner && p == 0)) << x << "," << y << ": " << std::hex << p;
            }
        }
    EXPECT_EQ(result.pixel(0, 0), 0u);
    EXPECT_EQ(result.pixel(109, 89), 0u);
    EXPECT_EQ(result.pixel(5, 5), source.pixel(0, 0));  // the inner edge of the frame stays square
}

TEST(RoundCornerImage, OnlyTheChosenCornerIsCut)
{
    const Bitmap source = test::makePositional(40, 30);
    const std::pair<int, int> outermost[] = {{0, 0}, {39, 0}, {0, 29}, {39, 29}};
    for (int chosen = 0; chosen < 4; ++chosen) {
        const Bitmap result = rounded(source, paramsFor(8, 0, 1u << chosen));
        for (int corner = 0; corner < 4; ++corner) {
            auto [x, y] = outermost[corner];
            EXPECT_EQ(result.pixel(x, y), corner == chosen ? 0u : source.pixel(x, y))
                << "chosen " << chosen << ", corner " << corner;
        }
    }
}

TEST(RoundCornerImage, PixelsAreKeptOrClearedNeverRaised)
{
    std::mt19937 rng(99);
    Bitmap source = Bitmap::create(37, 23).take();
    for (std::size_t i = 0; i < source.pixelCount(); ++i)
        source.data()[i] = rng();
    const Bitmap result = rounded(source, paramsFor(9, 0));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const std::uint32_t p = result.pixel(x, y);
            ASSERT_TRUE(p == source.pixel(x, y) || p == 0) << x << "," << y;
        }
}

TEST(RoundCornerImage, NoRadiusNoBorderGivesThePictureBack)
{
    Bitmap source = test::makePositional(13, 7, 60);
    source.transparent = true;
    source.transparentColour = 0xABCDEF;
    const Bitmap result = rounded(source, paramsFor(0, 0));
    EXPECT_EQ(test::firstDifference(source, result), "same");
    EXPECT_TRUE(result.transparent);
    EXPECT_EQ(result.transparentColour, 0xABCDEFu);
}

TEST(RoundCornerImage, AFrameTooLargeFailsCleanly)
{
    const Bitmap source = test::makePositional(10, 10);
    for (int border : {INT_MAX, 1 << 20}) {
        auto result = RoundCornerImage(source, paramsFor(10, border));
        EXPECT_FALSE(result) << border;
    }
}

// ---- The job operation ----

class SilentSink : public JobSink {
public:
    void addmsg(const std::string&, LogKind) override {}
};

TEST(RoundCorners, ReplacesTheBitmapWithOrWithoutAWorker)
{
    ConversionJob job;
    job.pauses = false;
    job.roundCorner = paramsFor(6, 2, kTopLeft | kBottomRight, 0x102030);
    SilentSink sink;
    ConversionWorker worker(job, sink);
    const Bitmap source = test::makeGradient(31, 17);
    const Bitmap expected = expectedPicture(source, job.roundCorner);
    for (ConversionWorker* w : {static_cast<ConversionWorker*>(nullptr), &worker}) {
        Bitmap bitmap = source.clone().take();
        EXPECT_TRUE(RoundCorners(job, bitmap, w));
        EXPECT_EQ(test::firstDifference(expected, bitmap), "same");
    }
}

TEST(RoundCorners, FailureLeavesTheBitmapAlone)
{
    ConversionJob job;
    job.roundCorner = paramsFor(10, INT_MAX);
    const Bitmap source = test::makeGradient(9, 8);
    Bitmap bitmap = source.clone().take();
    EXPECT_FALSE(RoundCorners(job, bitmap, nullptr));
    EXPECT_EQ(test::firstDifference(source, bitmap), "same");
}

}  // namespace
}  // namespace vantelo
