// The kernel resampler: the kernels, the fast paths against the plain
// definition, box blocks and averages, alpha without colour bleeding, and
// fit-within.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "ops/resample.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Noise is opaque; NoiseWithAlpha mixes alphas, which the fixed-point path refuses.
enum class Fill { Noise, NoiseWithAlpha, Gradient };

// Random pixels; with alpha, a third of them fully transparent and a third opaque.
Bitmap randomPicture(int width, int height, Fill fill, unsigned seed)
{
    // The gradient ignores the seed.
    if (fill == Fill::Gradient)
        return test::makeGradient(width, height);
    std::mt19937 rng(seed);
    Bitmap b = Bitmap::create(width, height).take();
    for (std::size_t i = 0; i < b.pixelCount(); ++i) {
        std::uint32_t a = 255;
        if (fill == Fill::NoiseWithAlpha) {
            const std::uint32_t pick = rng() % 3;
            a = pick == 0 ? 0 : pick == 1 ? 255 : rng() & 0xFF;
        }
        // The colour stays random even where alpha is 0, so a resampler that let hidden colour
        // into its sums would differ from the reference.
        b.data()[i] = (a << 24) | (rng() & 0xFFFFFF);
    }
    return b;
}

// The largest channel difference, colour counted only where both pixels are
// visible (the colour of a fully transparent pixel is no part of the picture).
int visibleDifference(const Bitmap& a, const Bitmap& b)
{
    // A channel can differ by 255 at most, so 1000 fails every tolerance used here.
    if (a.width() != b.width() || a.height() != b.height())
        return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixelCount(); ++i) {
        const std::uint32_t p = a.data()[i], q = b.data()[i];
        // Alpha is compared before the skip below, so a pixel visible in one picture and
        // transparent in the other still counts.
        worst = std::max(worst, std::abs(int(alphaOf(p)) - int(alphaOf(q))));
        if (alphaOf(p) == 0 || alphaOf(q) == 0)
            continue;
        // The shifts 0, 8 and 16 cover the three colour channels; alpha at 24 has been dealt with.
        for (int s = 0; s < 24; s += 8)
            worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
    }
    return worst;
}

bool allOpaque(const Bitmap& b)
{
    return std::all_of(b.data(), b.data() + b.pixelCount(), [](std::uint32_t p) { return alphaOf(p) == 255; });
}

// A failed resample is reported here and gives an empty bitmap, so the calling test carries on;
// what it then compares must tolerate or expose the empty picture.
Bitmap resampled(const Bitmap& source, int width, int height, int kind)
{
    auto r = ResampleTo(source, width, height, kind);
    EXPECT_TRUE(r) << r.error().message;
    return r ? r.take() : Bitmap();
}

// ---------------------------------------------------------------------------
// Kernels

TEST(ResampleKernel, ValuesOfTheTable)
{
    struct Case {
        int kind;
        double x;
        double value;
    };
    // The box is half open: 1 at -0.5 but 0 at 0.5, so a position midway between two pixels picks
    // one of them. The spline has 2 / 3 at its centre and 1 / 6 one pixel away, so it blurs even
    // at full size. Kinds 7 and -1 must behave as the box.
    const Case cases[] = {
        {kResampleNone, 0.0, 1},          {kResampleNone, -0.5, 1},          {kResampleNone, 0.5, 0},
        {kResampleNone, 0.49, 1},         {kResampleLinear, 0.25, 0.75},     {kResampleLinear, -0.75, 0.25},
        {kResampleLinear, 1.0, 0},        {kResampleLanczos, 0.0, 1},        {kResampleLanczos, 1.0, 0},
        {kResampleLanczos, 0.5, 0.6079271018540267}, {kResampleLanczos, -1.5, -0.1350949115231170},
        {kResampleLanczos, 3.0, 0},       {kResampleCosine, 0.5, 0.5},       {kResampleCosine, 0.0, 1},
        {kResampleCosine, 0.25, 0.8535533905932737}, {kResampleCubic, 0.0, 1}, {kResampleCubic, 0.5, 0.5625},
        {kResampleCubic, 1.0, 0},         {kResampleCubic, -1.5, -0.0625},   {kResampleCubic, 2.0, 0},
        {kResampleSpline, 0.0, 2.0 / 3},  {kResampleSpline, 1.0, 1.0 / 6},   {kResampleSpline, -1.5, 1.0 / 48},
        {kResampleSpline, 2.0, 0},        {7, 0.2, 1},                       {-1, 0.7, 0},
    };
    // The table holds kinds outside 0..5, so the index into the names is clamped to keep the
    // failure message within the array.
    for (const Case& c : cases)
        EXPECT_NEAR(resamplerKernel(c.kind, c.x), c.value, 1e-12) << kResamplerNames[std::clamp(c.kind, 0, 5)]
                                                                   << " kind " << c.kind << " at " << c.x;
    // The distance from the centre beyond which a kernel is 0, in kernel units. It has to agree
    // with the zeros above: too small a value would cut off taps that still have weight.
    const double support[6] = {0.5, 1, 3, 1, 2, 2};
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ(resamplerSupport(kind), support[kind]);
    EXPECT_EQ(resamplerSupport(9), 0.5);
}

// Every kernel but Lanczos reproduces a constant exactly: its taps at any
// position sum to one.
TEST(ResampleKernel, PartitionOfUnity)
{
    for (int kind : {kResampleNone, kResampleLinear, kResampleCosine, kResampleCubic, kResampleSpline})
        for (double t : {0.0, 0.1, 0.25, 0.5, 0.73, 0.999}) {
            double sum = 0;
            // The widest kernel tried here reaches 2 pixels and t is below 1, so -4..4 takes in
            // every tap with weight. The cubic at t = 0.5 has two taps of 0.5625 and two of
            // -0.0625, which sum to 1.
            for (int i = -4; i <= 4; ++i)
                sum += resamplerKernel(kind, i - t);
            EXPECT_NEAR(sum, 1.0, 1e-12) << kResamplerNames[kind] << " at " << t;
        }
}

// ---------------------------------------------------------------------------
// The fast paths against the definition

struct SizePair {
    int srcWidth, srcHeight, width, height;
};

// The text becomes part of a test name, where GoogleTest allows only letters, digits and
// underscores; hence "9x7_to_1x1" and no spaces or arrows.
std::ostream& operator<<(std::ostream& os, const SizePair& s)
{
    return os << s.srcWidth << "x" << s.srcHeight << "_to_" << s.width << "x" << s.height;
}

// Covers single-pixel sides, equal sizes, strong reductions such as 1000 to 3, and pairs such as 3
// x 7 to 2 x 9 that shrink in one direction and grow in the other.
const SizePair kSizePairs[] = {
    {1, 1, 1, 1},      {1, 1, 7, 5},       {9, 7, 1, 1},     {1, 13, 5, 4},   {13, 1, 1, 6},
    {3, 7, 2, 9},      {17, 11, 51, 33},   {160, 90, 16, 9}, {37, 29, 23, 41}, {64, 48, 32, 24},
    {101, 75, 152, 112}, {250, 3, 7, 2},   {33, 17, 33, 17}, {1000, 6, 3, 2}, {5, 300, 23, 4},
};

class ResampleAgainstReference : public testing::TestWithParam<std::tuple<int, SizePair>> {};

TEST_P(ResampleAgainstReference, FastPathsStayWithinOne)
{
    const auto [kind, size] = GetParam();
    unsigned seed = 7;
    for (Fill fill : {Fill::Noise, Fill::Gradient, Fill::NoiseWithAlpha}) {
        SCOPED_TRACE(fill == Fill::Noise ? "noise" : fill == Fill::Gradient ? "gradient" : "noise with alpha");
        const Bitmap src = randomPicture(size.srcWidth, size.srcHeight, fill, seed++);
        // The reference is the yardstick for every path below. One step per channel is allowed
        // because the paths round at different points.
        auto ref = resampleReference(src, size.width, size.height, kind);
        ASSERT_TRUE(ref) << ref.error().message;

        auto fast = ResampleTo(src, size.width, size.height, kind);
        ASSERT_TRUE(fast) << fast.error().message;
        EXPECT_LE(visibleDifference(*ref, *fast), 1) << test::firstDifference(*ref, *fast);

        // ResampleTo picks a path by itself, so the float path is also called directly; otherwise
        // opaque pictures might never exercise it.
        auto floatPath = resampleFloat(src, size.width, size.height, kind);
        ASSERT_TRUE(floatPath) << floatPath.error().message;
        EXPECT_LE(visibleDifference(*ref, *floatPath), 1) << test::firstDifference(*ref, *floatPath);

        // The last argument chooses between the vector code and the plain loops.
        auto vector = resampleFixedPoint(src, size.width, size.height, kind, true);
        auto plain = resampleFixedPoint(src, size.width, size.height, kind, false);
        // The pixels are asked, not the fill: a 1 x 1 picture of noise with alpha can turn out
        // opaque, and the fixed-point path then accepts it. For any other alpha both variants must
        // fail, which tells the caller to use another path.
        if (!allOpaque(src)) {
            EXPECT_FALSE(vector);
            EXPECT_FALSE(plain);
            continue;
        }
        ASSERT_TRUE(vector) << vector.error().message;
        ASSERT_TRUE(plain) << plain.error().message;
        EXPECT_LE(maxDifference(*ref, *vector), 1) << test::firstDifference(*ref, *vector);
        // The vector code does the same integer arithmetic as the plain loops.
        EXPECT_EQ(maxDifference(*plain, *vector), 0) << test::firstDifference(*plain, *vector);
        // The tolerance of one would let an alpha of 254 through, so full opacity is checked on
        // its own.
        EXPECT_TRUE(allOpaque(*vector));
        EXPECT_TRUE(allOpaque(*fast));
    }
}

// Six kernels times fifteen size pairs make ninety tests, each named after its kernel and sizes so
// that one can be run alone.
INSTANTIATE_TEST_SUITE_P(AllKernels, ResampleAgainstReference,
                         testing::Combine(testing::Range(0, 6), testing::ValuesIn(kSizePairs)),
                         [](const testing::TestParamInfo<std::tuple<int, SizePair>>& info) {
                             std::ostringstream os;
                             os << kResamplerNames[std::get<0>(info.param)] << "_" << std::get<1>(info.param);
                             return os.str();
                         });

// Many rows through the ring of intermediate rows, one way and the other.
TEST(ResampleTo, LargerPicturesMatchTheReference)
{
    const Bitmap src = randomPicture(300, 200, Fill::Noise, 99);
    // A reduction, an enlargement to about twice the size, a change of one pixel per side, and a
    // picture made ten times narrower but twice as high.
    for (const auto& [kind, width, height] : {std::tuple{kResampleLanczos, 97, 61}, std::tuple{kResampleLinear, 611, 403},
                                               std::tuple{kResampleCubic, 299, 201},
                                               std::tuple{kResampleSpline, 30, 400}}) {
        auto ref = resampleReference(src, width, height, kind);
        auto fast = ResampleTo(src, width, height, kind);
        ASSERT_TRUE(ref && fast);
        EXPECT_LE(maxDifference(*ref, *fast), 1) << kResamplerNames[kind] << " " << test::firstDifference(*ref, *fast);
    }
}

// One pixel below full alpha, in the last row, sends the picture down the
// float path after the fixed-point path has begun.
TEST(ResampleTo, LateTransparencyIsFiltered)
{
    Bitmap src = randomPicture(64, 40, Fill::Noise, 5);
    // Row 39 is the last of 40, so a path that checks opacity as it reads rows has already
    // produced output when it meets this pixel. That output must not end up in the result.
    src.setPixel(10, 39, 0x00FF0000);
    EXPECT_FALSE(resampleFixedPoint(src, 20, 13, kResampleLanczos));
    auto ref = resampleReference(src, 20, 13, kResampleLanczos);
    auto fast = ResampleTo(src, 20, 13, kResampleLanczos);
    ASSERT_TRUE(ref && fast);
    EXPECT_LE(visibleDifference(*ref, *fast), 1);
    // Column 10 of 64 scales to 3 of 20 and row 39 of 40 to 12 of 13. An alpha below 255 there
    // proves that the hole was filtered and not ignored.
    EXPECT_LT(alphaOf(fast->pixel(3, 12)), 255u);
}

// ---------------------------------------------------------------------------
// Behaviour

TEST(ResampleTo, BoxEnlargementGivesBlocks)
{
    const Bitmap src = test::makePositional(3, 2);
    // Both sides grow by exactly three, so each source pixel must fill a 3 x 3 block without any
    // mixing at its borders.
    const Bitmap big = resampled(src, 9, 6, kResampleNone);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(big.pixel(x, y), src.pixel(x / 3, y / 3)) << x << "," << y;
    // 2 -> 3 puts the middle pixel exactly between the two: it takes one, no average.
    Bitmap two = Bitmap::create(2, 1).take();
    two.setPixel(0, 0, 0xFF102030);
    two.setPixel(1, 0, 0xFFA0B0C0);
    using Resampler = Result<Bitmap> (*)(const Bitmap&, int, int, int);
    // Run on the reference too, since a tie decided differently by the two would differ by far
    // more than one step.
    for (Resampler resample : {Resampler(&resampleReference), Resampler(&ResampleTo)}) {
        auto three = resample(two, 3, 1, kResampleNone);
        ASSERT_TRUE(three);
        EXPECT_EQ(three->pixel(0, 0), 0xFF102030u);
        // The centre of the middle pixel, 1.5 * 2 / 3 = 1.0, is half a pixel from both source
        // centres. The half-open box gives weight to one of them, the left.
        EXPECT_EQ(three->pixel(1, 0), 0xFF102030u);
        EXPECT_EQ(three->pixel(2, 0), 0xFFA0B0C0u);
    }
}

TEST(ResampleTo, BoxReductionAverages)
{
    // Each 2 x 2 block holds v, v + 8, v + 16, v + 24 in every channel: mean v + 12.
    Bitmap src = Bitmap::create(6, 4).take();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // The pixel (3, 1) gets 60 + 0 + 8 + 16 = 84, in a block that starts at 60 and
            // averages 72. The largest value is 174, so nothing overflows a byte, and v is always
            // even, so v / 2 loses nothing.
            const std::uint32_t v = std::uint32_t((x / 2) * 60 + (y / 2) * 30 + (x % 2) * 8 + (y % 2) * 16);
            src.setPixel(x, y, argb(255, v, 255 - v, v / 2));
        }
    const Bitmap small = resampled(src, 3, 2, kResampleNone);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::uint32_t mean = std::uint32_t(x * 60 + y * 30 + 12);
            // All the means are whole numbers, so the result must match exactly, with no allowance
            // for rounding.
            EXPECT_EQ(small.pixel(x, y), argb(255, mean, 255 - mean, mean / 2))
                << x << "," << y;
        }
}

// A 1-pixel checkerboard reduced ten times is the mean grey, not an aliased pattern.
TEST(ResampleTo, TenfoldReductionOfACheckerboardIsMeanGrey)
{
    Bitmap board = Bitmap::create(200, 120).take();
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            board.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    for (int kind = 0; kind < 6; ++kind) {
        const Bitmap small = resampled(board, 20, 12, kind);
        // The border pixels lose the taps outside the picture; the box has none to lose.
        const int margin = kind == kResampleNone ? 0 : 1;
        for (int y = margin; y < 12 - margin; ++y)
            for (int x = margin; x < 20 - margin; ++x) {
                const std::uint32_t p = small.pixel(x, y);
                // The mean of 0 and 255 is 127.5, which may round either way. Sampling without
                // widening the kernel for the reduction would give values far from it.
                ASSERT_TRUE(greenOf(p) == 127 || greenOf(p) == 128) << kResamplerNames[kind] << " " << x << "," << y
                                                                    << " " << greenOf(p);
                ASSERT_EQ(redOf(p), greenOf(p));
            }
    }
}

TEST(ResampleTo, TransparentPixelsDoNotBleed)
{
    // Left half transparent red, right half opaque blue.
    Bitmap src = Bitmap::create(40, 10).take();
    // The hidden half is pure red and the visible half pure blue, so any red in the output must
    // come from transparent pixels.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            src.setPixel(x, y, x < 20 ? 0x00FF0000u : 0xFF0000FFu);
    for (int kind = 0; kind < 6; ++kind)
        for (const auto& [w, h] : {std::pair{13, 7}, std::pair{100, 30}}) {
            // The reference is held to the same rule. If it bled as well, the comparisons with it
            // would not notice.
            for (const Bitmap& out : {resampled(src, w, h, kind), resampleReference(src, w, h, kind).take()}) {
                int partial = 0;
                for (std::size_t i = 0; i < out.pixelCount(); ++i) {
                    const std::uint32_t p = out.data()[i];
                    if (alphaOf(p) == 0) {
                        // Without a transparent colour, a fully transparent result is all zero,
                        // colour included.
                        ASSERT_EQ(p, 0u) << kResamplerNames[kind];
                    } else {
                        // Partly covered pixels must be pure blue too: the edge may show in alpha,
                        // never in the colour.
                        ASSERT_EQ(p & 0xFFFFFF, 0x0000FFu) << kResamplerNames[kind] << " pixel " << i;
                    }
                    partial += alphaOf(p) > 0 && alphaOf(p) < 255;
                }
                // When enlarging, the box copies single pixels, so its edge stays hard and there
                // is nothing partial to count.
                if (kind != kResampleNone) {
                    EXPECT_GT(partial, 0) << kResamplerNames[kind] << ": the edge should be blended";
                }
            }
        }
    // A picture with a transparent colour gives it to the pixels that end up transparent.
    src.transparent = true;
    src.transparentColour = 0x00FF00;
    const Bitmap out = resampled(src, 13, 7, kResampleLinear);
    EXPECT_TRUE(out.transparent);
    EXPECT_EQ(out.transparentColour, 0x00FF00u);
    // Alpha 0 together with the transparent colour, where the same pixel would be 0 without the
    // mark.
    EXPECT_EQ(out.pixel(0, 0), 0x0000FF00u);
}

TEST(ResampleTo, UniformPicturesStayUniform)
{
    // Opaque, half transparent and almost transparent. Alpha 1 is the severest, because colour
    // weighted by so small an alpha must still come back as exactly 255.
    for (std::uint32_t colour : {0xFF336699u, 0x80336699u, 0x01FFFFFFu}) {
        const Bitmap src = Bitmap::filled(23, 17, colour).take();
        for (int kind = 0; kind < 6; ++kind)
            for (const auto& [w, h] : {std::pair{7, 5}, std::pair{61, 40}, std::pair{23, 17}}) {
                const Bitmap out = resampled(src, w, h, kind);
                // Equality is exact for every kernel, borders included. Lanczos taps do not sum to
                // one by themselves and border pixels lose taps, so the weights have to be
                // normalised for this to hold.
                for (std::size_t i = 0; i < out.pixelCount(); ++i)
                    ASSERT_EQ(out.data()[i], colour) << kResamplerNames[kind] << " " << w << "x" << h;
            }
    }
}

TEST(ResampleTo, OwnSizeKeepsThePictureExceptWithTheSpline)
{
    Bitmap src = randomPicture(31, 9, Fill::NoiseWithAlpha, 3);
    // These five kernels are 1 at the centre and 0 at whole distances, so each pixel is weighted
    // by itself alone. The colour under transparent pixels must survive as well.
    for (int kind = 0; kind < 5; ++kind) {
        const Bitmap out = resampled(src, 31, 9, kind);
        EXPECT_EQ(test::firstDifference(src, out), "same") << kResamplerNames[kind];
    }
    // The cubic B-spline does not pass through the pixel values.
    const Bitmap opaque = randomPicture(31, 9, Fill::Noise, 4);
    // In one direction the spline gives a pixel 2 / 3 and each neighbour 1 / 6, so random noise is
    // smoothed well beyond 20 steps. This guards against a shortcut that copies the picture
    // whenever the sizes match.
    EXPECT_GT(maxDifference(opaque, resampled(opaque, 31, 9, kResampleSpline)), 20);
}

TEST(ResampleTo, RefusesImpossibleSizes)
{
    const Bitmap src = test::makePositional(4, 4);
    struct Case {
        int width, height;
    };
    // Zero and negative sides, then sizes whose pixel count is too large; 20000 x 20000 is 400
    // million pixels. Both functions must refuse without trying to build the picture.
    for (const Case& c : {Case{0, 4}, Case{4, 0}, Case{-3, 5}, Case{20000, 20000}, Case{INT32_MAX, 2}}) {
        EXPECT_FALSE(ResampleTo(src, c.width, c.height, kResampleLinear)) << c.width << "x" << c.height;
        EXPECT_FALSE(resampleReference(src, c.width, c.height, kResampleLinear));
    }
    EXPECT_FALSE(ResampleTo(Bitmap(), 4, 4, kResampleLinear));
    // An unknown kernel number is the box.
    EXPECT_EQ(test::firstDifference(resampled(src, 8, 8, 42), resampled(src, 8, 8, kResampleNone)), "same");
}

// ---------------------------------------------------------------------------
// Region resampler

struct RegionCase {
    int sourceWidth, sourceHeight, width, height;
};

// The parameter is the kernel number.
class RegionResample : public testing::TestWithParam<int> {};

// Resampling a picture in pieces gives the whole resample's pixels, and after a
// change in a rectangle, resampling again only where the change reaches gives
// what resampling the changed picture whole gives: the frame-wise animated-GIF
// resize relies on both.
TEST_P(RegionResample, PiecesAndChangesMatchTheWholeResample)
{
    const int kind = GetParam();
    for (const RegionCase& c : {RegionCase{61, 47, 23, 19}, RegionCase{40, 30, 97, 71}, RegionCase{300, 20, 7, 13},
                                RegionCase{33, 33, 33, 33}, RegionCase{9, 200, 31, 50}}) {
        const std::string name = std::string(kResamplerNames[kind]) + " " + std::to_string(c.sourceWidth) + "x" +
                                 std::to_string(c.sourceHeight) + " -> " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height);
        for (const Fill fill : {Fill::Noise, Fill::NoiseWithAlpha}) {
            Bitmap source = randomPicture(c.sourceWidth, c.sourceHeight, fill, 11);
            auto resampler = RegionResampler::create(c.sourceWidth, c.sourceHeight, c.width, c.height, kind);
            ASSERT_TRUE(resampler) << resampler.error().message;
            // At its own size the picture is expected back unchanged, except with the spline,
            // which blurs even then.
            const bool keeps = c.width == c.sourceWidth && c.height == c.sourceHeight && kind != kResampleSpline;
            // The comparisons below are exact, so the whole picture has to come from the matching
            // arithmetic: ResampleTo for opaque or unchanged pictures, the float path for the
            // others.
            const auto whole = [&](const Bitmap& b) {
                return fill == Fill::Noise || keeps ? resampled(b, c.width, c.height, kind)
                                                    : resampleFloat(b, c.width, c.height, kind).take();
            };

            // In pieces, placed at an offset inside a larger target.
            Bitmap target = Bitmap::filled(c.width + 5, c.height + 3, 0xFF123456u).take();
            // The three pieces, top left, top right and the full-width bottom, cover the
            // destination once without overlap. For 23 x 19 the cuts are at column 7 and row 9.
            const int midX = c.width / 3, midY = c.height / 2;
            for (const PixelRect& piece : {PixelRect{0, 0, midX, midY}, PixelRect{midX, 0, c.width, midY},
                                           PixelRect{0, midY, c.width, c.height}})
                ASSERT_TRUE(resampler->resample(source, piece, target, 3, 2)) << name;
            // Starts from the same fill colour as the target. The offset leaves a frame of 3
            // columns left, 2 right, 2 rows above and 1 below, so a write outside the piece shows
            // as a difference.
            Bitmap expected = Bitmap::filled(c.width + 5, c.height + 3, 0xFF123456u).take();
            copyBitmapInto(expected, whole(source), 3, 2);
            ASSERT_EQ(test::firstDifference(expected, target), "same") << name;

            // A change in a small rectangle, then only its reach again.
            Bitmap canvas = whole(source);
            // A rectangle two wide and three high inside the source; right and bottom are
            // exclusive, as the loops show.
            const PixelRect change{c.sourceWidth / 2, c.sourceHeight / 3, c.sourceWidth / 2 + 2,
                                   c.sourceHeight / 3 + 3};
            // Flipping the colour bits changes every pixel in the rectangle but leaves alpha
            // alone, so an opaque picture stays opaque and takes the same path again.
            for (int y = change.top; y < change.bottom; ++y)
                for (int x = change.left; x < change.right; ++x)
                    source.setPixel(x, y, source.pixel(x, y) ^ 0x00FFFFFFu);
            const PixelRect reach = resampler->reach(change);
            EXPECT_FALSE(reach.empty()) << name;
            // The canvas still holds the result of the old source. If the reach were a pixel too
            // small, stale pixels would remain beside it and the next comparison would fail.
            ASSERT_TRUE(resampler->resample(source, reach, canvas)) << name;
            ASSERT_EQ(test::firstDifference(whole(source), canvas), "same") << name;

            // What the reach reads covers the change.
            const PixelRect read = resampler->sourceOf(reach);
            // The union with the change equals the read rectangle only if the change lies wholly
            // inside it.
            EXPECT_EQ(read.united(change), read) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, RegionResample, testing::Range(0, 6),
                         [](const testing::TestParamInfo<int>& info) { return kResamplerNames[info.param]; });

TEST(RegionResampler, RefusesWhatItCannotDo)
{
    EXPECT_FALSE(RegionResampler::create(0, 4, 4, 4, kResampleLinear));
    EXPECT_FALSE(RegionResampler::create(4, 4, 20000, 20000, kResampleLinear));
    auto resampler = RegionResampler::create(8, 8, 4, 4, kResampleLinear);
    ASSERT_TRUE(resampler);
    Bitmap target = Bitmap::filled(4, 4, 0xFF000000u).take();
    const Bitmap wrongSize = test::makePositional(9, 8);
    // The source must have the size the resampler was made for, because its taps are worked out
    // from that size; 9 x 8 is refused.
    EXPECT_FALSE(resampler->resample(wrongSize, {0, 0, 4, 4}, target));
    const Bitmap source = test::makePositional(8, 8);
    EXPECT_FALSE(resampler->resample(source, {0, 0, 5, 4}, target));     // outside the destination
    EXPECT_FALSE(resampler->resample(source, {0, 0, 4, 4}, target, 1));  // outside the target
    // The refused calls must not have written anything, not even the part of the rectangle that
    // would have fitted.
    EXPECT_EQ(test::firstDifference(Bitmap::filled(4, 4, 0xFF000000u).take(), target), "same");
    // A change wholly outside the 8 x 8 source touches no destination pixel.
    EXPECT_TRUE(resampler->reach({20, 20, 30, 30}).empty());
}

// ---------------------------------------------------------------------------
// Fit-within

TEST(FitWithin, SizeRules)
{
    struct Case {
        int width, height, boxWidth, boxHeight;
        PictureSize expected;
    };
    // The shapes are compared as whole percentages, 100 * height / width. For 641 x 480 that is
    // 48000 / 641 = 74 against 75 for the box, so the width fills the box and the height is 320 *
    // 480 / 641 = 239. A side of zero or less in the picture or the box gives 0 x 0.
    const Case cases[] = {
        {1000, 500, 400, 400, {400, 200}},  // 50 < 100: wider
        {500, 1000, 400, 400, {200, 400}},  // 200 > 100: taller
        {640, 480, 320, 240, {320, 240}},   // same ratio
        {641, 480, 320, 240, {320, 239}},   // 74 < 75: 320 x (320 * 480 div 641)
        {30, 20, 600, 300, {450, 300}},     // scales up as well
        {1000, 1, 400, 400, {400, 1}},      // a side that would be 0 keeps one pixel
        {1, 30000000, 400, 400, {1, 400}},  // H * 100 needs 64 bits
        {0, 10, 400, 400, {0, 0}},
        {10, 10, 0, 400, {0, 0}},
        {10, -1, 400, 400, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitWithinSize(c.width, c.height, c.boxWidth, c.boxHeight), c.expected)
            << c.width << "x" << c.height << " in " << c.boxWidth << "x" << c.boxHeight;
}

TEST(FitWithin, ScalesTheBitmapWithTheKernel)
{
    Bitmap b = test::makePositional(4, 2);
    // FitWithin replaces the bitmap it is given, so the original is cloned first for comparison.
    const Bitmap original = b.clone().take();
    ASSERT_TRUE(FitWithin(b, 8, 8, kResampleNone));
    // 4 x 2 in an 8 x 8 box doubles to 8 x 4: the box limits the size and is not filled out.
    ASSERT_EQ(b.width(), 8);
    ASSERT_EQ(b.height(), 4);
    // At twice the size, output (7, 3) comes from (3, 1), each coordinate halved and rounded down.
    EXPECT_EQ(b.pixel(7, 3), original.pixel(3, 1));
    EXPECT_EQ(b.pixel(2, 1), original.pixel(1, 0));

    // A box without width is refused, and the bitmap keeps the size from the successful call
    // before.
    EXPECT_FALSE(FitWithin(b, 0, 8, kResampleNone));
    EXPECT_EQ(b.width(), 8);
    Bitmap empty;
    EXPECT_FALSE(FitWithin(empty, 8, 8, kResampleNone));
}

}  // namespace
}  // namespace vantelo
