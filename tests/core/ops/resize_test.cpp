// The resize operation: the size and bar rules, the pixels it draws, and the
// job operation.
#include <gtest/gtest.h>

#include "convert/conversion_job.h"
#include "convert/job_operations.h"
#include "ops/resize.h"
#include "test_images.h"

namespace vantelo {
namespace {

// The argument counts hundredths of a percent, so 10000 means 100 % and 25000 means 250 %. The
// pixel fields keep their defaults, which the job test below relies on.
ResizeParams percent(int hundredths)
{
    ResizeParams p;
    p.percent = hundredths;
    return p;
}

ResizeParams pixels(int width, int height, bool keepRatio)
{
    ResizeParams p;
    // Selects the pixel rule. Without it width and height would not decide the size.
    p.byPixels = true;
    p.width = width;
    p.height = height;
    p.keepRatio = keepRatio;
    return p;
}

TEST(ResizeLayout, Rules)
{
    struct Case {
        const char* what;
        int width, height;
        ResizeParams params;
        // In order: the whole canvas, the resampled picture inside it, then that picture's left
        // and top offset. With no bars both sizes are equal and the offsets are 0.
        ResizeLayout expected;
    };
    // Percent sizes round halves to the even neighbour. The 64-bit row multiplies 100000 by 40000,
    // and 4,000,000,000 no longer fits a signed 32-bit int. For the odd bar, 200 x 300 in a
    // 100-pixel square is 67 wide, so 33 columns are left: 16 on the left and 17 on the right.
    const Case cases[] = {
        {"100 % keeps the size", 101, 75, percent(10000), {{101, 75}, {101, 75}, 0, 0}},
        {"150 %: 151.5 -> 152, 112.5 -> 112", 101, 75, percent(15000), {{152, 112}, {152, 112}, 0, 0}},
        {"50 %: 0.5 -> 0 becomes 1", 101, 1, percent(5000), {{50, 1}, {50, 1}, 0, 0}},
        {"0.01 % of a small picture keeps one pixel", 50, 50, percent(1), {{1, 1}, {1, 1}, 0, 0}},
        {"400 % of a wide picture needs 64 bits", 100000, 2, percent(40000), {{400000, 8}, {400000, 8}, 0, 0}},
        {"percent 0 gives nothing", 10, 10, percent(0), {}},
        {"wider: bars above and below", 640, 480, pixels(120, 120, true), {{120, 120}, {120, 90}, 0, 15}},
        {"taller: bars left and right", 480, 640, pixels(120, 120, true), {{120, 120}, {90, 120}, 15, 0}},
        {"ratios agree to three decimals", 3000, 2001, pixels(300, 200, true), {{300, 200}, {300, 200}, 0, 0}},
        {"no keepRatio distorts", 640, 480, pixels(100, 300, false), {{100, 300}, {100, 300}, 0, 0}},
        {"odd bar: (100 - 67) div 2", 200, 300, pixels(100, 100, true), {{100, 100}, {67, 100}, 16, 0}},
        {"a very thin picture keeps a 1-pixel inner side", 1, 10000, pixels(100, 100, true),
         {{100, 100}, {1, 100}, 49, 0}},
        {"no pixel size gives nothing", 10, 10, pixels(0, 10, true), {}},
        {"no source gives nothing", 0, 10, percent(10000), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizeLayout(c.width, c.height, c.params), c.expected) << c.what;
}

TEST(ResizeBitmap, BarsAroundTheResampledPicture)
{
    const Bitmap src = test::makeGradient(640, 480);
    ResizeParams p = pixels(120, 120, true);
    // Given without alpha; the bars are expected with alpha 255 added.
    p.blankColour = 0x102030;
    p.resampler = kResampleLanczos;
    auto out = resizeBitmap(src, p);
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->width(), 120);
    ASSERT_EQ(out->height(), 120);
    // Fitting 640 x 480 into 120 x 120 gives 120 * 480 / 640 = 90 rows, leaving 15 above and 15
    // below.
    auto inner = ResampleTo(src, 120, 90, kResampleLanczos);
    ASSERT_TRUE(inner);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            // Canvas rows 15 to 104 map to inner rows 0 to 89. The conditional reads the inner
            // picture for those rows only, so y - 15 stays in range.
            const std::uint32_t expected = (y < 15 || y >= 105) ? 0xFF102030u : inner->pixel(x, y - 15);
            ASSERT_EQ(out->pixel(x, y), expected) << x << "," << y;
        }
}

TEST(ResizeBitmap, PercentAndStretchAreThePictureResampled)
{
    const Bitmap src = test::makePositional(101, 75);
    struct Case {
        ResizeParams params;
        int width, height;
    };
    ResizeParams half = percent(5000);
    half.resampler = kResampleCubic;
    ResizeParams stretch = pixels(40, 90, false);
    stretch.resampler = kResampleNone;
    // Half of 101 x 75 is 50.5 x 37.5, and rounding to even gives 50 x 38. The 100 % case runs
    // with the default resampler.
    for (const Case& c : {Case{half, 50, 38}, Case{stretch, 40, 90}, Case{percent(10000), 101, 75}}) {
        auto out = resizeBitmap(src, c.params);
        ASSERT_TRUE(out);
        auto expected = ResampleTo(src, c.width, c.height, c.params.resampler);
        ASSERT_TRUE(expected);
        EXPECT_EQ(test::firstDifference(*expected, *out), "same");
    }
}

TEST(ResizeBitmap, OpaqueStaysOpaque)
{
    const Bitmap src = test::makeGradient(64, 48);
    for (int kind = 0; kind < 6; ++kind) {
        // A 4:3 picture in a square leaves bars, so the loop below checks the alpha of the bars as
        // well as of the resampled pixels.
        ResizeParams p = pixels(50, 50, true);
        p.resampler = kind;
        auto out = resizeBitmap(src, p);
        ASSERT_TRUE(out);
        for (std::size_t i = 0; i < out->pixelCount(); ++i)
            ASSERT_EQ(alphaOf(out->data()[i]), 255u) << kResamplerNames[kind];
    }
}

TEST(Resizebitmap2, UsesTheJobsResizeKernelAndLeavesTheJobAlone)
{
    ConversionJob job;
    job.resize = percent(25000);
    job.resize.resampler = kResampleLanczos;
    job.workResampler = kResampleNone;  // the work kernel is not the resize's
    Bitmap bitmap = test::makePositional(10, 6);
    // The operation replaces the bitmap in place, so the reference needs its own copy taken
    // beforehand.
    const Bitmap src = bitmap.clone().take();
    ASSERT_TRUE(Resizebitmap2(job, bitmap, nullptr));
    EXPECT_EQ(job.workResampler, kResampleNone);
    EXPECT_EQ(job.resize.width, 120);  // not written back: parallel runs share the job
    EXPECT_EQ(job.resize.height, 120);
    // 250 % of 10 x 6 is 25 x 15.
    auto expected = ResampleTo(src, 25, 15, kResampleLanczos);
    ASSERT_TRUE(expected);
    EXPECT_EQ(test::firstDifference(*expected, bitmap), "same");
}

TEST(Resizebitmap2, FailureLeavesTheBitmap)
{
    ConversionJob job;
    const Bitmap src = test::makePositional(10, 6);
    // A zero percent and a negative width give no usable size. The last one is positive but would
    // need 400 million pixels.
    for (const ResizeParams& p : {percent(0), pixels(-1, 5, false), pixels(20000, 20000, false)}) {
        job.resize = p;
        // A fresh copy for each case, so a change made by one failure cannot carry over into the
        // next.
        Bitmap bitmap = src.clone().take();
        EXPECT_FALSE(Resizebitmap2(job, bitmap, nullptr));
        EXPECT_EQ(test::firstDifference(src, bitmap), "same");
    }
    Bitmap empty;
    // The loop left the oversized request in the job. A valid 50 % makes the empty bitmap the only
    // reason to fail.
    job.resize = percent(5000);
    EXPECT_FALSE(Resizebitmap2(job, empty, nullptr));
}

}  // namespace
}  // namespace vantelo
