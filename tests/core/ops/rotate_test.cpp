// Free rotation: direction, quarter and half turns against exact permutations,
// the black corners, alpha, and the job operation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "convert/conversion_job.h"
#include "convert/job_operations.h"
#include "ops/resample.h"
#include "ops/rotate.h"
#include "test_images.h"

namespace vantelo {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

Bitmap rotated(const Bitmap& source, long double angle, int kind)
{
    auto r = rotatedBitmap(source, angle, kind);
    EXPECT_TRUE(r) << r.error().message;
    return r ? r.take() : Bitmap();
}

Bitmap noise(int width, int height, bool alpha, unsigned seed)
{
    std::mt19937 rng(seed);
    Bitmap b = Bitmap::create(width, height).take();
    for (std::size_t i = 0; i < b.pixelCount(); ++i)
        b.data()[i] = alpha ? std::uint32_t(rng()) : (0xFF000000u | (rng() & 0xFFFFFF));
    if (alpha)
        b.data()[0] &= 0xFFFFFF;  // at least one fully transparent pixel
    return b;
}

TEST(RotateBitmap, ZeroDegreesGivesThePictureBack)
{
    const Bitmap src = noise(13, 8, true, 1);
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ(test::firstDifference(src, rotated(src, 0, kind)), "same") << kResamplerNames[kind];
}

// 90 degrees of a 200 x 100 picture: the middle 100 x 100 is the middle of the
// source turned left (counter-clockwise); 50-pixel black strips either side.
TEST(RotateBitmap, QuarterTurnsMatchTheExactTurns)
{
    const Bitmap src = noise(200, 100, false, 2);
    struct Case {
        long double angle;
        bool left;
    };
    for (const Case& c : {Case{90, true}, Case{-90, false}}) {
        for (int kind : {kResampleNone, kResampleLinear, kResampleLanczos, kResampleCosine, kResampleCubic}) {
            const Bitmap out = rotated(src, c.angle, kind);
            ASSERT_EQ(out.width(), 200);
            ASSERT_EQ(out.height(), 100);
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x) {
                    std::uint32_t expected = kBlack;
                    if (x >= 50 && x < 150) {
                        const int u = x - 50;  // column of the 100 x 100 middle
                        // Turning left takes (col, row) to (row, 99 - col); right to (99 - row, col).
                        expected = c.left ? src.pixel(50 + 99 - y, u) : src.pixel(50 + y, 99 - u);
                    }
                    ASSERT_EQ(out.pixel(x, y), expected)
                        << kResamplerNames[kind] << " angle " << double(c.angle) << " at " << x << "," << y;
                }
        }
    }
}

// Positive angles turn counter-clockwise on screen: a mark right of the centre
// ends above it.
TEST(RotateBitmap, PositiveAnglesTurnCounterClockwise)
{
    Bitmap src = Bitmap::filled(21, 21, 0xFF808080u).take();
    src.setPixel(18, 10, 0xFFFF0000u);
    const Bitmap out = rotated(src, 90, kResampleLinear);
    EXPECT_EQ(out.pixel(10, 2), 0xFFFF0000u);
    EXPECT_EQ(out.pixel(18, 10), 0xFF808080u);
}

TEST(RotateBitmap, HalfTurnIsThePointReflection)
{
    for (const auto& [w, h] : {std::pair{37, 24}, std::pair{1, 5}, std::pair{6, 1}}) {
        const Bitmap src = noise(w, h, true, 3);
        for (long double angle : {180.0L, -180.0L}) {
            const Bitmap out = rotated(src, angle, kResampleLinear);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Fully transparent pixels come out as transparent black.
                    const std::uint32_t p = src.pixel(w - 1 - x, h - 1 - y);
                    ASSERT_EQ(out.pixel(x, y), alphaOf(p) ? p : 0u) << w << "x" << h << " " << x << "," << y;
                }
        }
    }
}

TEST(RotateBitmap, ThirtyDegreesClockwiseBlackensTheCorners)
{
    const Bitmap src = Bitmap::filled(120, 80, 0xFF20A040u).take();
    for (int kind = 0; kind < 6; ++kind) {
        const Bitmap out = rotated(src, -30, kind);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{119, 0}, std::pair{0, 79}, std::pair{119, 79},
                                   std::pair{5, 3}, std::pair{114, 76}})
            EXPECT_EQ(out.pixel(x, y), kBlack) << kResamplerNames[kind] << " " << x << "," << y;
        // A uniform picture stays uniform wherever the source is sampled.
        EXPECT_EQ(out.pixel(60, 40), 0xFF20A040u) << kResamplerNames[kind];
        EXPECT_EQ(out.pixel(60, 1), 0xFF20A040u) << kResamplerNames[kind];
        EXPECT_EQ(out.pixel(30, 40), 0xFF20A040u) << kResamplerNames[kind];
    }
}

// The cubic B-spline does not pass through the pixel values: even a small
// angle softens the picture, where Linear keeps it nearly as it was.
TEST(RotateBitmap, SplineSoftensEvenSmallAngles)
{
    const Bitmap src = noise(40, 40, false, 4);
    const Bitmap spline = rotated(src, 0.01L, kResampleSpline);
    const Bitmap linear = rotated(src, 0.01L, kResampleLinear);
    int splineChanged = 0, linearChanged = 0;
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 35; ++x) {
            splineChanged += std::abs(int(greenOf(spline.pixel(x, y))) - int(greenOf(src.pixel(x, y)))) > 8;
            linearChanged += std::abs(int(greenOf(linear.pixel(x, y))) - int(greenOf(src.pixel(x, y)))) > 8;
        }
    EXPECT_GT(splineChanged, 600);
    EXPECT_LT(linearChanged, 30);
}

TEST(RotateBitmap, TransparentPixelsDoNotBleed)
{
    Bitmap src = Bitmap::create(30, 30).take();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            src.setPixel(x, y, x < 15 ? 0x00FF0000u : 0xFF0000FFu);
    for (int kind = 0; kind < 6; ++kind) {
        const Bitmap out = rotated(src, 33.3L, kind);
        for (std::size_t i = 0; i < out.pixelCount(); ++i) {
            const std::uint32_t p = out.data()[i];
            if (p == kBlack || alphaOf(p) == 0)
                continue;
            ASSERT_EQ(p & 0xFFFFFF, 0x0000FFu) << kResamplerNames[kind] << " pixel " << i;
        }
    }
}

TEST(RotateBitmap, OddAnglesDoNotCrash)
{
    const Bitmap src = noise(9, 4, true, 5);
    using Real = std::numeric_limits<long double>;
    for (long double angle : {Real::quiet_NaN(), Real::infinity(), 1e30L, 360.0L, 0.005L}) {
        auto out = rotatedBitmap(src, angle, kResampleLanczos);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width(), 9);
    }
    // Nothing of the source lands anywhere at an undefined angle.
    auto nan = rotatedBitmap(src, std::numeric_limits<long double>::quiet_NaN(), kResampleLinear);
    for (std::size_t i = 0; i < nan->pixelCount(); ++i)
        ASSERT_EQ(nan->data()[i], kBlack);
    // A single pixel turns about itself.
    const Bitmap one = Bitmap::filled(1, 1, 0x80112233u).take();
    EXPECT_EQ(rotated(one, 45, kResampleCubic).pixel(0, 0), 0x80112233u);
}

TEST(RotateBitmap, JobUsesItsWorkResamplerAndEndsTheRunOnFailure)
{
    ConversionJob job;
    EXPECT_EQ(job.workResampler, kResampleLinear);  // until a front end copies SAMPLEMODEW in
    job.rotate.angle = 17.25L;
    const Bitmap src = noise(24, 16, false, 6);
    for (int kind : {kResampleNone, kResampleSpline}) {
        job.workResampler = kind;
        Bitmap bitmap = src.clone().take();
        EXPECT_TRUE(RotateBitmap(job, bitmap, nullptr));
        EXPECT_EQ(test::firstDifference(rotated(src, 17.25L, kind), bitmap), "same") << kResamplerNames[kind];
    }
    Bitmap empty;
    const Status failed = RotateBitmap(job, empty, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::RunAborted);
}

}  // namespace
}  // namespace vantelo
