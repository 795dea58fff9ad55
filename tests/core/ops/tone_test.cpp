// Colour, gamma and greyscale: the worked values, the table-driven passes against
// the plain per-pixel rules on random pictures, stop requests, and all 2^24 greys.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>

#include "convert/job_operations.h"
#include "convert/job_runner.h"
#include "ops/tone.h"
#include "test_images.h"

namespace vantelo {
namespace {

// ---- the rules, written out plainly per pixel ------------------------------------

int clampPlain(std::int64_t x) { return x < 0 ? 0 : x > 255 ? 255 : int(x); }

// Pushes v away from 127 by its own distance times c/255, truncated. For v = 50 and c = 100 the
// step is 77 * 100 / 255 = 30, giving 20. At c = -255 the step cancels the distance, so every
// value lands on 127.
int plainContrast(int v, int c)
{
    // Widened to 64 bits before multiplying, because the out-of-range test passes INT_MAX and
    // INT_MIN as c and the product would overflow an int.
    const std::int64_t d = std::int64_t(std::abs(127 - v)) * c / 255;
    return v > 127 ? clampPlain(v + d) : clampPlain(v - d);
}

// Moves v by a share of its distance to 255. v = 50 with b = 100 gains 205 * 100 / 255 = 80 and
// becomes 130. At v = 255 that distance is zero, so white stays white even for a strongly negative
// b.
int plainBrightness(int v, int b) { return clampPlain(v + std::int64_t(255 - v) * b / 255); }

// The reference result for one pixel: contrast, then brightness, then saturation. Each step clamps
// and truncates to whole numbers, so swapping them would change the result. Alpha passes through.
std::uint32_t plainColour(std::uint32_t p, const ColourParams& params)
{
    int ch[3] = {int(redOf(p)), int(greenOf(p)), int(blueOf(p))};
    for (int& v : ch)
        v = plainContrast(v, params.contrast);
    for (int& v : ch)
        v = plainBrightness(v, params.brightness);
    // The mean comes from the channels after contrast and brightness, not from the original pixel,
    // and is truncated: 200, 100, 50 gives 350 / 3 = 116.
    const int m = (ch[0] + ch[1] + ch[2]) / 3;
    // Scales each channel's distance from the mean: 0 collapses to grey, 255 leaves the channel as
    // it is, and a negative value flips it to the other side of the mean.
    for (int& v : ch)
        v = clampPlain(m + std::int64_t(v - m) * params.saturation / 255);
    return argb(alphaOf(p), ch[0], ch[1], ch[2]);
}

// Fills whole 32-bit words, so alpha is random too. The generator is taken by reference and moves
// on, so successive calls with one rng give different pictures.
Bitmap randomPicture(int width, int height, std::mt19937& rng)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (std::size_t i = 0; i < b.pixelCount(); ++i)
        b.data()[i] = std::uint32_t(rng());
    return b;
}

// A picture with the given values across its pixels, every channel the same, and
// alpha varying so that a pass touching alpha shows.
Bitmap greyRow(const std::vector<int>& values)
{
    Bitmap b = Bitmap::create(int(values.size()), 1).take();
    // Alpha runs 3, 40, 77 and so on modulo 256. Since 37 is odd, a row of 256 pixels gets 256
    // different alpha values.
    for (std::size_t i = 0; i < values.size(); ++i)
        b.setPixel(int(i), 0, argb(std::uint32_t(i * 37 + 3) & 0xFF, values[i], values[i], values[i]));
    return b;
}

class NullSink : public JobSink {
public:
    void addmsg(const std::string&, LogKind) override {}
};

// A real worker that is never started: its stop flag and pauses are what the
// operations look at. Pauses are off so the tests do not sleep.
struct WorkerFixture {
    WorkerFixture() { job.pauses = false; }
    ConversionJob job;
    NullSink sink;
    // Built from job and sink, so it must stay declared after them: members are initialised in
    // declaration order and destroyed in reverse.
    ConversionWorker worker{job, sink};
};

// ---- colour --------------------------------------------------------------------

struct ChannelCase {
    const char* what;
    ColourParams params;
    // Parallel lists: out[i] is the expected result for in[i]. The row marked with kAll leaves out
    // empty and has both lists filled in by the test.
    std::vector<int> in, out;
};

TEST(ColourAdjust, WorkedValues)
{
    const int kAll = -1;  // marks "every value 0..255"
    const ChannelCase cases[] = {
        {"contrast 100", {100, 0, 255}, {0, 50, 127, 128, 200, 255}, {0, 20, 127, 128, 228, 255}},
        {"contrast -255", {-255, 0, 255}, {kAll}, {}},
        {"brightness 100", {0, 100, 255}, {0, 50, 127, 200, 255}, {100, 130, 177, 221, 255}},
        {"brightness -100", {0, -100, 255}, {0, 50, 127, 200, 255}, {0, 0, 77, 179, 255}},
        {"brightness 255 is white", {0, 255, 255}, {0, 1, 128, 254, 255}, {255, 255, 255, 255, 255}},
        {"brightness -1023 keeps 255", {0, -1023, 255}, {0, 200, 254, 255}, {0, 0, 250, 255}},
        {"nothing", {0, 0, 255}, {0, 1, 127, 128, 254, 255}, {0, 1, 127, 128, 254, 255}},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> in = c.in, out = c.out;
        // Expands the marker into the full ramp 0..255. The expected 127 everywhere belongs to
        // contrast -255, so another row using the marker would need its own expected values.
        if (in.size() == 1 && in[0] == kAll) {
            in.clear();
            for (int v = 0; v < 256; ++v)
                in.push_back(v);
            out.assign(256, 127);
        }
        Bitmap b = greyRow(in);
        // Keeps a copy because adjustColour works in place and the alpha check below needs the
        // original values.
        const Bitmap before = b.clone().take();
        adjustColour(b, c.params);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const std::uint32_t p = b.pixel(int(i), 0);
            EXPECT_EQ(int(redOf(p)), out[i]) << "value " << in[i];
            EXPECT_EQ(int(greenOf(p)), out[i]) << "value " << in[i];
            EXPECT_EQ(int(blueOf(p)), out[i]) << "value " << in[i];
            EXPECT_EQ(alphaOf(p), alphaOf(before.pixel(int(i), 0)));
        }
    }
}

TEST(ColourAdjust, SaturationWorkedValues)
{
    struct Case {
        int saturation;
        std::uint32_t r, g, b;
    };
    // Worked from 200, 100, 50 with mean 116. At 510 the distances 84, -16 and -66 double to 168,
    // -32 and -132, giving 284, 84 and -16, which clamp to 255, 84 and 0.
    const Case cases[] = {{0, 116, 116, 116}, {255, 200, 100, 50}, {510, 255, 84, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saturation);
        Bitmap b = Bitmap::filled(3, 2, argb(77, 200, 100, 50)).take();
        // Contrast and brightness are neutral here, so the combined call has to give the same
        // pixel as applySaturation on its own below.
        adjustColour(b, {0, 0, c.saturation});
        EXPECT_EQ(b.pixel(2, 1), argb(77, c.r, c.g, c.b));
        Bitmap alone = Bitmap::filled(3, 2, argb(77, 200, 100, 50)).take();
        applySaturation(alone, c.saturation);
        EXPECT_EQ(alone.pixel(2, 1), argb(77, c.r, c.g, c.b));
    }
}

// The fast passes (one table for contrast and brightness, vectorised saturation)
// against the plain rule, over the whole parameter ranges and odd sizes.
TEST(ColourAdjust, MatchesPlainRuleOnRandomPictures)
{
    // The fixed seed makes a failing round repeatable. The distributions' mapping is left to the
    // standard library, though, so another library may draw other parameters.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> contrast(-255, 1023), brightness(-1023, 255), saturation(0, 1279);
    const int sizes[][2] = {{1, 1}, {3, 7}, {7, 3}, {17, 5}, {33, 9}, {64, 3}, {129, 2}};
    WorkerFixture fixture;
    for (int round = 0; round < 40; ++round) {
        // Braces evaluate their elements from left to right, so the three draws come in a fixed
        // order, which the arguments of an ordinary call would not promise.
        ColourParams params{contrast(rng), brightness(rng), saturation(rng)};
        // Some rounds hold one of the passes at its neutral value, which takes another path.
        if (round % 5 == 1)
            params.saturation = 255;
        if (round % 5 == 2)
            params.contrast = params.brightness = 0;
        // The sizes cycle every 7 rounds and the neutral cases every 5. These share no factor, so
        // 35 rounds already pair each size with each case, and 40 rounds cover that.
        const auto& size = sizes[round % std::size(sizes)];
        const Bitmap source = randomPicture(size[0], size[1], rng);
        Bitmap expected = source.clone().take();
        for (std::size_t i = 0; i < expected.pixelCount(); ++i)
            expected.data()[i] = plainColour(source.data()[i], params);

        SCOPED_TRACE(testing::Message() << "contrast " << params.contrast << " brightness " << params.brightness
                                        << " saturation " << params.saturation << " size " << size[0] << "x"
                                        << size[1]);
        // The combined call has to agree with the plain rule to the last bit, including where one
        // table stands in for two clamped passes.
        Bitmap fused = source.clone().take();
        adjustColour(fused, params);
        EXPECT_EQ(test::firstDifference(expected, fused), "same");

        // The separate passes must run in the same order as plainColour, or clamping and
        // truncation would make them differ from the expected picture.
        Bitmap passes = source.clone().take();
        applyContrast(passes, params.contrast);
        applyBrightness(passes, params.brightness);
        applySaturation(passes, params.saturation);
        EXPECT_EQ(test::firstDifference(expected, passes), "same");

        // Previews (no worker) and the worker's run (pauses between passes) agree.
        fixture.job.colour = params;
        Bitmap preview = source.clone().take(), run = source.clone().take();
        EXPECT_TRUE(clsbitmap(fixture.job, preview, nullptr));
        EXPECT_TRUE(clsbitmap(fixture.job, run, &fixture.worker));
        EXPECT_EQ(test::firstDifference(expected, preview), "same");
        EXPECT_EQ(test::firstDifference(expected, run), "same");
    }
}

// Values no dialog sets (a hand-edited job) still follow the rule, without overflow.
TEST(ColourAdjust, ParametersBeyondTheRangesFollowTheRule)
{
    // Extreme saturation drives a channel one step above the mean to 255 and one step below to 0,
    // while a channel equal to the mean stays put. With -300, a distance of 84 becomes -98, so 200
    // around a mean of 116 turns into 18.
    const ColourParams cases[] = {
        {INT_MAX, 0, 255},      {INT_MIN, 0, 255},       {0, INT_MAX, 255},      {0, INT_MIN, 255},
        {0, 0, INT_MAX},        {0, 0, INT_MIN},         {0, 0, -300},           {0, 0, 130305},
        {0, 0, 130306},         {0, 0, 1000000},         {-1000, 2000, 5000},    {5000, -5000, -1},
    };
    std::mt19937 rng(7);
    const Bitmap source = randomPicture(19, 11, rng);
    for (const ColourParams& params : cases) {
        SCOPED_TRACE(testing::Message() << params.contrast << " " << params.brightness << " " << params.saturation);
        Bitmap expected = source.clone().take();
        for (std::size_t i = 0; i < expected.pixelCount(); ++i)
            expected.data()[i] = plainColour(source.data()[i], params);
        Bitmap b = source.clone().take();
        adjustColour(b, params);
        EXPECT_EQ(test::firstDifference(expected, b), "same");
    }
}

// ---- gamma ---------------------------------------------------------------------

TEST(Gamma, WorkedTableValues)
{
    struct Case {
        int percent, in, out;
    };
    // The expected values fit 255 * (in / 255) ^ (2 - percent / 100), rounded up. For 150 and 64
    // that is 127.7, so 128; for 50 and 64 it is 32.06, so 33 rather than the nearest whole
    // number.
    const Case cases[] = {
        {150, 1, 16}, {150, 64, 128}, {150, 128, 181}, {50, 64, 33},  {50, 128, 91},
        {101, 1, 2},  {101, 254, 255}, {199, 1, 242},  {199, 128, 254}, {1, 1, 1}, {1, 128, 65},
    };
    for (const Case& c : cases) {
        const GammaTable t = buildGammaTable(gammaExponent(c.percent));
        EXPECT_EQ(int(t[c.in]), c.out) << "gamma " << c.percent << " value " << c.in;
    }
}

TEST(Gamma, TablesKeepTheEndsAndTheOrder)
{
    // Compared exactly, not within a tolerance: with rounding up, an exponent slightly off 1.0
    // could shift entries of the identity table by one.
    EXPECT_EQ(gammaExponent(100), 1.0);
    const GammaTable identity = buildGammaTable(1.0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(int(identity[i]), i);
    // Both ends must stay fixed and no entry may fall below the one before it, so black and white
    // survive and tones never swap order. The ASSERT ends the test at the first break instead of
    // reporting each later one.
    for (int percent = 1; percent <= 199; ++percent) {
        const GammaTable t = buildGammaTable(gammaExponent(percent));
        EXPECT_EQ(int(t[0]), 0) << percent;
        EXPECT_EQ(int(t[255]), 255) << percent;
        for (int i = 1; i < 256; ++i)
            ASSERT_LE(t[i - 1], t[i]) << "gamma " << percent << " at " << i;
    }
}

TEST(Gamma, CorrectsColourChannelsOnly)
{
    std::mt19937 rng(99);
    WorkerFixture fixture;
    for (int percent : {1, 37, 100, 150, 199}) {
        const Bitmap source = randomPicture(37, 13, rng);
        const GammaTable t = buildGammaTable(gammaExponent(percent));
        Bitmap expected = source.clone().take();
        for (std::size_t i = 0; i < expected.pixelCount(); ++i) {
            const std::uint32_t p = source.data()[i];
            expected.data()[i] = argb(alphaOf(p), t[redOf(p)], t[greenOf(p)], t[blueOf(p)]);
        }
        fixture.job.gamma.gammaPercent = percent;
        // Runs once without a worker and once with one that has no stop request; both must finish
        // and give the same picture.
        for (ConversionWorker* worker : {static_cast<ConversionWorker*>(nullptr), &fixture.worker}) {
            Bitmap b = source.clone().take();
            EXPECT_TRUE(GammaCorr(fixture.job, b, worker));
            EXPECT_EQ(test::firstDifference(expected, b), "same") << "gamma " << percent;
        }
        // Into another picture: the source stays as it was, alpha is carried over.
        Bitmap into = Bitmap::filled(37, 13, 0).take();
        EXPECT_TRUE(applyGammaTable(t, source, into));
        EXPECT_EQ(test::firstDifference(expected, into), "same") << "gamma " << percent;
    }
    // The sizes differ by one row, 3x3 against 3x4, and applyGammaTable must refuse the pair by
    // returning false.
    Bitmap small = Bitmap::filled(3, 3, 0).take();
    EXPECT_FALSE(applyGammaTable(buildGammaTable(0.5), Bitmap::filled(3, 4, 0).take(), small));
}

TEST(Gamma, StopRequest)
{
    WorkerFixture fixture;
    fixture.job.gamma.gammaPercent = 150;
    // Set before either call and not cleared, so both calls below see the same pending stop.
    fixture.worker.requestStop();
    std::mt19937 rng(5);
    const Bitmap source = randomPicture(23, 9, rng);

    // Asked to stop before it starts: nothing changes, and the file is not failed.
    Bitmap b = source.clone().take();
    EXPECT_TRUE(GammaCorr(fixture.job, b, &fixture.worker));
    EXPECT_EQ(test::firstDifference(source, b), "same");

    // A stop request seen after a row: that row is corrected, the rows below are not.
    const GammaTable t = buildGammaTable(gammaExponent(150));
    Bitmap partly = source.clone().take();
    // Source and destination are the same picture here. The false result reports the stop, whereas
    // GammaCorr above returns true for a stop seen before any work.
    EXPECT_FALSE(applyGammaTable(t, partly, partly, &fixture.worker));
    for (int x = 0; x < source.width(); ++x) {
        const std::uint32_t p = source.pixel(x, 0);
        EXPECT_EQ(partly.pixel(x, 0), argb(alphaOf(p), t[redOf(p)], t[greenOf(p)], t[blueOf(p)])) << x;
    }
    for (int y = 1; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            ASSERT_EQ(partly.pixel(x, y), source.pixel(x, y)) << x << "," << y;
}

// ---- greyscale -----------------------------------------------------------------

TEST(Greyscale, WorkedValues)
{
    struct Case {
        std::uint32_t pixel;
        int grey;
    };
    // Pure red gives 255 * 0.213 = 54.3, so 54; green gives 182.3 and blue 18.4. Alpha has no say
    // in the grey: 0x00FFFFFF still gives 255.
    const Case cases[] = {
        {0xFFFF0000u, 54}, {0xFF00FF00u, 182}, {0xFF0000FFu, 18}, {0xFFFFFFFFu, 255},
        {0xFF000000u, 0},  {0x00FFFFFFu, 255}, {0x12FF0000u, 54}, {0xFF808080u, 128},
        // 4 x 0.715 + 120 x 0.072 = 11.5 in the stored floats' sum (11.50000023), so 12.
        {0xFF000478u, 12},
    };
    Bitmap b = Bitmap::create(int(std::size(cases)), 1).take();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        b.setPixel(int(i), 0, cases[i].pixel);
    // Must run before MakeGrayScale, which overwrites b in place; the two results are then
    // compared with the same expected pixels.
    auto grey = greyscaleBitmap(b);
    ASSERT_TRUE(grey) << grey.error().message;
    ConversionJob job;
    // Set beforehand so the check after the call proves that MakeGrayScale clears it; the grey
    // pixels it writes are fully opaque.
    b.transparent = true;
    ASSERT_TRUE(MakeGrayScale(job, b, nullptr));
    EXPECT_FALSE(b.transparent);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Multiplying by 0x010101 copies the level into the three colour bytes: 54 is 0x36 and
        // becomes 0x363636, with alpha forced to 255.
        const std::uint32_t expected = 0xFF000000u | std::uint32_t(cases[i].grey) * 0x010101u;
        EXPECT_EQ(int(greyLevel(cases[i].pixel)), cases[i].grey) << i;
        EXPECT_EQ(grey->pixel(int(i), 0), expected) << i;
        EXPECT_EQ(b.pixel(int(i), 0), expected) << i;
    }
}

// The fixed-point tables against the rule's tables, for every colour: i x weight
// worked out in double and stored in single precision, summed in double.
TEST(Greyscale, EveryColourMatchesTheFloatTables)
{
    float red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<float>(static_cast<double>(i) * 0.213);
        green[i] = static_cast<float>(static_cast<double>(i) * 0.715);
        blue[i] = static_cast<float>(static_cast<double>(i) * 0.072);
    }
    // 4096 * 4096 is exactly 2^24, one pixel per colour, so a pixel's index is also its colour.
    // Each picture holds 64 MiB of pixels, and three are alive at once.
    Bitmap all = Bitmap::create(4096, 4096).take();
    // Puts the low byte of c * 7 into alpha, so the input alpha varies while the expected output
    // stays opaque.
    for (std::uint32_t c = 0; c < (1u << 24); ++c)
        all.data()[c] = c | ((c * 7u) << 24);
    auto grey = greyscaleBitmap(all);
    ASSERT_TRUE(grey) << grey.error().message;
    Bitmap inPlace = all.clone().take();
    ConversionJob job;
    ASSERT_TRUE(MakeGrayScale(job, inPlace, nullptr));
    int wrong = 0;
    // Stops after five mismatches, since a wrong weight could otherwise report millions of
    // colours.
    for (std::uint32_t c = 0; c < (1u << 24) && wrong < 5; ++c) {
        const double sum = double(red[redOf(c)]) + double(green[greenOf(c)]) + double(blue[blueOf(c)]);
        // nearbyint follows the current rounding mode, by default to nearest with exact halves
        // going to the even number. The sum is kept in double so that near-halves such as
        // 11.50000023 fall on the right side.
        const int index = std::clamp(int(std::nearbyint(sum)), 0, 255);
        const std::uint32_t expected = 0xFF000000u | std::uint32_t(index) * 0x010101u;
        if (grey->data()[c] != expected || inPlace.data()[c] != expected || greyLevel(c) != index) {
            ADD_FAILURE() << std::hex << "colour 0x" << c << " expected grey " << std::dec << index;
            ++wrong;
        }
    }
}

// A default-constructed picture has no pixels. Both entry points must report failure, one by
// returning false and the other through a result that tests false.
TEST(Greyscale, EmptyPictureFails)
{
    Bitmap empty;
    ConversionJob job;
    EXPECT_FALSE(MakeGrayScale(job, empty, nullptr));
    EXPECT_FALSE(greyscaleBitmap(empty));
}

}  // namespace
}  // namespace vantelo
