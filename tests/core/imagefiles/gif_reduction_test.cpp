// GIF colour reduction: the fixed palettes, the exact nearest-colour search, the
// error-diffusion kernels, and the palettes the writer puts into the file for
// every reduction of the GifCode.
#include "gif_test_builders.h"
#include "imagefiles/codecs/gif_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vantelo::codecs {
namespace {

using namespace giftest;
using namespace gif;

// Checks GIF colour reduction from the bottom up: palette contents and kernel weights first, then
// the pixel mapping built on them, then encoded files. bruteNearest is the slow reference that the
// colour finder, the pixel mapping and the decoded file are compared against. Pictures come from
// formulas or fixed seeds, so expected values can be recomputed per pixel. Most suites are
// parameterised, with small case structs carrying the inputs and the expected results. The file
// tests read the encoded bytes twice, through factsOf for the raw tables and through decode for
// the pixels.
constexpr std::uint32_t kRgb = 0xFFFFFF;

// Works on its own copy and clears the alpha byte, so palettes with opaque entries can be compared
// with plain 0xRRGGBB constants and with the colour table read from a file.
std::vector<std::uint32_t> rgbOnly(std::vector<std::uint32_t> palette)
{
    for (auto& c : palette)
        c &= kRgb;
    return palette;
}

// Order and duplicates are lost in the set, so callers that care about either check the size or
// the positions separately.
std::set<std::uint32_t> rgbSet(const std::vector<std::uint32_t>& palette)
{
    const auto rgb = rgbOnly(palette);
    return {rgb.begin(), rgb.end()};
}

// The nearest entry by squared RGB distance, ties to the lower index, the slow way.
int bruteNearest(const std::vector<std::uint32_t>& palette, std::uint32_t colour, int excluded = -1)
{
    // -1 doubles as "nothing found yet" and as the result for a palette that is empty or has only
    // the excluded entry. Alpha plays no part in the distance.
    int best = -1;
    long bestDistance = 0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (int(i) == excluded)
            continue;
        const long dr = long(redOf(palette[i])) - long(redOf(colour));
        const long dg = long(greenOf(palette[i])) - long(greenOf(colour));
        const long db = long(blueOf(palette[i])) - long(blueOf(colour));
        const long d = dr * dr + dg * dg + db * db;
        // The strict comparison is what gives ties to the lower index: a later entry at the same
        // distance does not replace the earlier one. With <= the reference would pick the last of
        // two equal colours.
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

// A colourful gradient: red across, green down, blue along the diagonal.
Bitmap gradient(int width, int height)
{
    // The divisions make the last column and row reach exactly 255, so both sides must be at least
    // 2 pixels long. At 67 x 41 the far corner has blue (66 + 40) * 255 / 106 = 255.
    return makeBitmap(width, height, [&](int x, int y) {
        return argb(255, std::uint32_t(x * 255 / (width - 1)), std::uint32_t(y * 255 / (height - 1)),
                    std::uint32_t((x + y) * 255 / (width + height - 2)));
    });
}

Bitmap randomPicture(int width, int height, unsigned seed)
{
    // The generator's sequence is fixed by the standard, so a seed gives the same numbers on every
    // platform and a failure can be repeated.
    std::mt19937 rng(seed);
    return makeBitmap(width, height, [&](int, int) { return 0xFF000000u | (rng() & kRgb); });
}

// ---------------------------------------------------------------------------
// Fixed palettes
// ---------------------------------------------------------------------------

const std::set<std::uint32_t> kVga = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
const std::set<std::uint32_t> kStaticExtras = {0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4};

std::set<std::uint32_t> cube()
{
    std::set<std::uint32_t> s;
    // 0x33 is 51, so each channel takes the six values 0, 51, 102, 153, 204 and 255 and the set
    // ends up with 6 * 6 * 6 = 216 colours.
    for (std::uint32_t r = 0; r < 256; r += 0x33)
        for (std::uint32_t g = 0; g < 256; g += 0x33)
            for (std::uint32_t b = 0; b < 256; b += 0x33)
                s.insert(r << 16 | g << 8 | b);
    return s;
}

TEST(GifPalettes, EveryEntryIsOpaque)
{
    // Later tests compare whole ARGB values, for instance decoded pixels with palette entries,
    // which works only while the entries have alpha 255.
    for (int r = 1; r <= 6; ++r)
        for (std::uint32_t c : fixedPalette(GifReduction(r)))
            ASSERT_EQ(alphaOf(c), 255u) << "reduction " << r;
}

TEST(GifPalettes, Windows20IsTheVgaColoursAndTheFourStaticExtras)
{
    const auto palette = windows20Palette();
    // The size check together with the set comparison rules out duplicates: the expected set has
    // 16 + 4 = 20 members, so 20 entries can cover it only if each appears once.
    ASSERT_EQ(palette.size(), 20u);
    std::set<std::uint32_t> expected = kVga;
    expected.insert(kStaticExtras.begin(), kStaticExtras.end());
    EXPECT_EQ(rgbSet(palette), expected);
    // System-palette order: black first, white last.
    EXPECT_EQ(palette.front() & kRgb, 0x000000u);
    EXPECT_EQ(palette.back() & kRgb, 0xFFFFFFu);
}

TEST(GifPalettes, HalftoneHoldsTheStaticColoursTheCubeAndAGreyRamp)
{
    // The expected layout by index is 0-9 static colours, 10-225 the cube, 226-245 greys and
    // 246-255 static colours, 10 + 216 + 20 + 10 = 256 in all. Colours may repeat between the
    // sections, so each is checked by position.
    const auto palette = rgbOnly(halftonePalette());
    const auto statics = rgbOnly(windows20Palette());
    ASSERT_EQ(palette.size(), 256u);
    // The static colours at both ends, in their order.
    EXPECT_TRUE(std::equal(statics.begin(), statics.begin() + 10, palette.begin()));
    EXPECT_TRUE(std::equal(statics.begin() + 10, statics.end(), palette.begin() + 246));
    // The whole cube in between.
    const std::set<std::uint32_t> middle(palette.begin() + 10, palette.begin() + 226);
    // The range holds 216 entries and the cube 216 colours, so equality also means that no cube
    // colour is repeated here. Their order is left open.
    EXPECT_EQ(middle, cube());
    // Then 20 greys, rising, none of them a cube grey.
    const std::set<std::uint32_t> cubeColours = cube();
    for (int i = 226; i < 246; ++i) {
        const std::uint32_t c = palette[std::size_t(i)];
        EXPECT_EQ(redOf(c), greenOf(c)) << i;
        EXPECT_EQ(redOf(c), blueOf(c)) << i;
        // A cube grey has a multiple of 51 in all three channels. Repeating one would waste an
        // entry on a colour the palette already has.
        EXPECT_EQ(cubeColours.count(c), 0u) << i;
        // The first grey has no predecessor to compare with, since entry 225 still belongs to the
        // cube.
        if (i > 226) {
            EXPECT_GT(redOf(c), redOf(palette[std::size_t(i - 1)])) << i;
        }
    }
}

// The palette is held as a function pointer, so the table stays small and the palette is built
// when the test runs. Each ramp must end at white, so step * (entries - 1) is 255: 1 * 255, 15 *
// 17 and 255 * 1.
struct GreyCase {
    const char* name;
    std::vector<std::uint32_t> (*palette)();
    int entries;
    int step;
};

// GoogleTest prints the parameter when a case fails. Without this operator it would fall back to
// dumping the raw bytes of the struct, and the same holds for the other case types below.
std::ostream& operator<<(std::ostream& os, const GreyCase& c) { return os << c.name; }

class GifGreyPalette : public testing::TestWithParam<GreyCase> {};

TEST_P(GifGreyPalette, IsAnEvenRampFromBlackToWhite)
{
    const auto palette = GetParam().palette();
    ASSERT_EQ(int(palette.size()), GetParam().entries);
    for (int i = 0; i < GetParam().entries; ++i) {
        const std::uint32_t v = std::uint32_t(i * GetParam().step);
        EXPECT_EQ(palette[std::size_t(i)], argb(255, v, v, v)) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ramps, GifGreyPalette,
                         testing::Values(GreyCase{"monochrome", monochromePalette, 2, 255},
                                         GreyCase{"windows_grey", windowsGreyPalette, 16, 17},
                                         GreyCase{"grey_scale", greyScalePalette, 256, 1}));

TEST(GifPalettes, NetscapeIsTheWebSafeCube)
{
    const auto palette = netscapePalette();
    // 216 entries covering a 216-colour set leave no room for duplicates. The order within the
    // cube is not fixed by this test.
    ASSERT_EQ(palette.size(), 216u);
    EXPECT_EQ(rgbSet(palette), cube());
}

TEST(GifPalettes, AdaptiveReductionsHaveNoFixedPalette)
{
    // An empty result is how a caller tells the adaptive reductions from the fixed ones. The
    // transparency test at the end relies on it to decide whether there is a palette to compare
    // with.
    EXPECT_TRUE(fixedPalette(GifReduction::Quantize).empty());
    EXPECT_TRUE(fixedPalette(GifReduction::QuantizeWindows).empty());
    EXPECT_TRUE(fixedPalette(GifReduction::Palette).empty());
}

// ---------------------------------------------------------------------------
// Kernels
// ---------------------------------------------------------------------------

struct KernelCase {
    // The row sums tie each kernel to its own shape, where the total alone could not: Sierra and
    // Burkes both divide by 32, but one splits it 8 + 17 + 7 and the other 12 + 20.
    GifDither dither;
    int divisor;
    std::vector<int> rowSums;  // weights of the current row (ahead), the next, the one after
};

std::ostream& operator<<(std::ostream& os, const KernelCase& c) { return os << "dither " << int(c.dither); }

class GifKernel : public testing::TestWithParam<KernelCase> {};

// Weights adding up to the divisor pass on the whole error of a pixel. A smaller total would lose
// part of it and a larger one would amplify it from pixel to pixel.
TEST_P(GifKernel, WeightsSumToTheDivisorAndOnlyReachAhead)
{
    const KernelCase& c = GetParam();
    const DiffusionKernel kernel = diffusionKernel(c.dither);
    EXPECT_EQ(kernel.divisor, c.divisor);
    std::vector<int> rowSums(c.rowSums.size(), 0);
    int total = 0;
    for (const DiffusionTap& tap : kernel.taps) {
        // Pixels behind the current one already have their index, so error sent there would be
        // lost. Taps may go left only in rows further down.
        EXPECT_TRUE(tap.dy > 0 || (tap.dy == 0 && tap.dx > 0)) << tap.dx << "," << tap.dy;
        EXPECT_LE(std::abs(tap.dx), 2);
        // Stops before the array access below. The array has as many rows as the case expects, so
        // a tap in an extra row fails here, and so does a negative dy, which becomes a huge
        // unsigned value.
        ASSERT_LT(std::size_t(tap.dy), rowSums.size());
        EXPECT_GT(tap.weight, 0);
        rowSums[std::size_t(tap.dy)] += tap.weight;
        total += tap.weight;
    }
    EXPECT_EQ(total, c.divisor);
    EXPECT_EQ(rowSums, c.rowSums);
}

INSTANTIATE_TEST_SUITE_P(Dithers, GifKernel,
                         testing::Values(KernelCase{GifDither::FloydSteinberg, 16, {7, 9}},
                                         KernelCase{GifDither::Stucki, 42, {12, 20, 10}},
                                         KernelCase{GifDither::Sierra, 32, {8, 17, 7}},
                                         KernelCase{GifDither::Burkes, 32, {12, 20}}));

// A plain TEST may share the name GifKernel with the parameterised suite, because the instances of
// that suite are registered under "Dithers/GifKernel".
TEST(GifKernel, NearestColourDiffusesNothing)
{
    EXPECT_TRUE(diffusionKernel(GifDither::Nearest).taps.empty());
}

// ---------------------------------------------------------------------------
// Nearest colour
// ---------------------------------------------------------------------------

struct NearestCase {
    // Also used as the suffix of the test name, so it must be unique and made of letters, digits
    // and underscores only.
    const char* name;
    std::vector<std::uint32_t> palette;
    // Index of an entry that must not be returned, or -1 to allow the whole palette.
    int excluded;
};

std::ostream& operator<<(std::ostream& os, const NearestCase& c) { return os << c.name; }

std::vector<std::uint32_t> randomPalette(int entries, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> p;
    for (int i = 0; i < entries; ++i)
        p.push_back(0xFF000000u | (rng() & kRgb));
    return p;
}

std::vector<NearestCase> nearestCases()
{
    auto duplicates = randomPalette(40, 3);
    duplicates.insert(duplicates.end(), duplicates.begin(), duplicates.end());  // every colour twice
    // Equidistant entries: grey 100 lies as far from 90 as from 110.
    const std::vector<std::uint32_t> ties = {0xFF5A5A5A, 0xFF6E6E6E, 0xFF646400, 0xFF646464 ^ 0x0A0000};
    // Exclusion is tried at the front of a palette, in the middle and with a single entry left:
    // monochrome without entry 0 must answer 1 for every colour, even for pure black.
    return {
        {"halftone", halftonePalette(), -1},
        {"halftone_without_black", halftonePalette(), 0},
        {"windows20", windows20Palette(), -1},
        {"monochrome", monochromePalette(), -1},
        {"monochrome_white_only", monochromePalette(), 0},
        {"grey_scale", greyScalePalette(), -1},
        {"netscape_without_a_middle_entry", netscapePalette(), 100},
        {"random_256", randomPalette(256, 1), -1},
        {"random_7", randomPalette(7, 2), 3},
        {"duplicates", duplicates, 5},
        {"ties", ties, -1},
        {"single_entry", {0xFF808000}, -1},
    };
}

class GifNearest : public testing::TestWithParam<NearestCase> {};

TEST_P(GifNearest, MatchesABruteForceSearch)
{
    const NearestCase& c = GetParam();
    // One finder answers all the queries of the test, so a result that depended on what was asked
    // before would show up as a mismatch.
    NearestColour finder(c.palette, c.excluded);
    std::mt19937 rng(42);
    // Too many colours exist to try them all against the slow search, so a fixed random sample
    // covers the bulk of the RGB space and the loop below the special positions.
    for (int n = 0; n < 30000; ++n) {
        const std::uint32_t colour = rng() & kRgb;
        const int expected = bruteNearest(c.palette, colour, c.excluded);
        ASSERT_EQ(finder.nearest(int(redOf(colour)), int(greenOf(colour)), int(blueOf(colour))), expected)
            << std::hex << "colour 0x" << colour;
    }
    // The corners of the search cells and the greys, where ties are likeliest.
    for (int v = 0; v < 256; ++v)
        for (int k : {v & ~7, v | 7}) {
            // k is the lowest or the highest value of the block of eight that v lies in: v = 100
            // gives 96 and 103. The multiplication copies k into all three channels, so 96 becomes
            // 0x606060.
            const std::uint32_t grey = std::uint32_t(k) * 0x010101u;
            // Moves off the grey axis by letting red and green run against each other: v = 100
            // with k = 96 gives red 96, green 159 and blue 100.
            const std::uint32_t odd = std::uint32_t(k) << 16 | std::uint32_t(255 - k) << 8 | std::uint32_t(v);
            for (std::uint32_t colour : {grey, odd})
                ASSERT_EQ(finder.nearest(int(redOf(colour)), int(greenOf(colour)), int(blueOf(colour))),
                          bruteNearest(c.palette, colour, c.excluded))
                    << std::hex << "colour 0x" << colour;
        }
}

TEST_P(GifNearest, NearestMappingOfARandomPictureIsExact)
{
    const NearestCase& c = GetParam();
    const Bitmap picture = randomPicture(17, 5, 7);
    // The last argument is the transparent colour. Where an entry is excluded, a pixel of that
    // colour takes this very entry instead of its nearest, so the comparison below holds only for
    // pictures that do not contain it.
    const auto indices = mapToPalette(picture, c.palette, GifDither::Nearest, c.excluded, 0x000001);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(indices[std::size_t(y * 17 + x)], bruteNearest(c.palette, picture.pixel(x, y), c.excluded))
                << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Palettes, GifNearest, testing::ValuesIn(nearestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Error diffusion
// ---------------------------------------------------------------------------

// How far the picture's colour, averaged over 8 x 8 blocks, strays from the
// source's: the sum over blocks and channels of the absolute differences.
double blockError(const Bitmap& source, const std::vector<std::uint32_t>& palette,
                  const std::vector<std::uint8_t>& indices)
{
    // Opposite errors inside a block cancel, which is what dithering aims for. A grey of 128
    // mapped to white alone is off by 127, while half black and half white averages 127.5 and is
    // off by only 0.5.
    double error = 0;
    const int w = source.width(), h = source.height();
    // Only whole blocks count. A 67 x 41 picture yields 8 x 5 of them, and the last three columns
    // and the last row are left out.
    for (int by = 0; by + 8 <= h; by += 8)
        for (int bx = 0; bx + 8 <= w; bx += 8)
            for (int shift = 0; shift < 24; shift += 8) {
                // Sums over the 64 pixels are kept as integers, and their difference is divided by
                // 64 afterwards, so no rounding creeps in per pixel.
                long want = 0, got = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        want += long((source.pixel(x, y) >> shift) & 0xFF);
                        got += long((palette[indices[std::size_t(y * w + x)]] >> shift) & 0xFF);
                    }
                error += std::abs(double(want - got)) / 64.0;
            }
    return error;
}

struct DiffusionCase {
    GifDither dither;
    GifReduction reduction;
};

std::ostream& operator<<(std::ostream& os, const DiffusionCase& c)
{
    return os << "dither " << int(c.dither) << ", reduction " << int(c.reduction);
}

class GifDiffusion : public testing::TestWithParam<DiffusionCase> {};

TEST_P(GifDiffusion, KeepsTheLocalMeanColourCloserThanNearestColour)
{
    // Grey palettes cannot make up for colour, so they get a grey gradient.
    const bool grey = GetParam().reduction == GifReduction::WindowsGray ||
                      GetParam().reduction == GifReduction::Monochrome;
    const Bitmap source = grey ? makeBitmap(67, 41,
                                            [](int x, int y) {
                                                // The largest value of x * 3 + y is 66 * 3 + 40 =
                                                // 238, so the ramp runs from 0 to exactly 255.
                                                const std::uint32_t v = std::uint32_t(x * 3 + y) * 255 / 238;
                                                return argb(255, v, v, v);
                                            })
                               : gradient(67, 41);
    const auto palette = fixedPalette(GetParam().reduction);
    // Mapping without diffusion on the same picture and palette is the yardstick, so the limit
    // scales with how coarse each palette is.
    const auto nearest = mapToPalette(source, palette, GifDither::Nearest);
    const auto diffused = mapToPalette(source, palette, GetParam().dither);
    const double nearestError = blockError(source, palette, nearest);
    const double diffusedError = blockError(source, palette, diffused);
    // Diffusion has to remove more than a fifth of the error. The comparison is strict, so a
    // palette that already hits every source colour would fail with 0 < 0.
    EXPECT_LT(diffusedError, nearestError * 0.8) << "nearest " << nearestError << ", diffused " << diffusedError;
}

std::vector<DiffusionCase> diffusionCases()
{
    // Every kernel is paired with five fixed palettes. Grayscale could not pass: its 256 greys
    // reproduce the grey gradient exactly and leave no error to improve on.
    std::vector<DiffusionCase> cases;
    for (GifDither d : {GifDither::FloydSteinberg, GifDither::Stucki, GifDither::Sierra, GifDither::Burkes})
        for (GifReduction r : {GifReduction::Windows20, GifReduction::Windows256, GifReduction::WindowsGray,
                               GifReduction::Monochrome, GifReduction::Netscape})
            cases.push_back({d, r});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kernels, GifDiffusion, testing::ValuesIn(diffusionCases()));

TEST(GifDiffusion, AGreyBetweenBlackAndWhiteMixesThemInProportion)
{
    // 30% grey on black and white: about 30% of the pixels come out white.
    const Bitmap source = Bitmap::filled(41, 23, argb(255, 77, 77, 77)).take();
    // Nearest-colour mapping would turn all of the picture black, as 77 is closer to 0 than to
    // 255. White pixels can come only from error that has built up.
    for (GifDither d : {GifDither::FloydSteinberg, GifDither::Stucki, GifDither::Sierra, GifDither::Burkes}) {
        const auto indices = mapToPalette(source, monochromePalette(), d);
        // Index 1 is white in the monochrome palette. The expected share is 77 / 255 = 0.302, and
        // the tolerance of 0.02 allows about 19 of the 943 pixels for what is lost at the edges.
        const double white = double(std::count(indices.begin(), indices.end(), 1)) / double(indices.size());
        EXPECT_NEAR(white, 77.0 / 255.0, 0.02) << "dither " << int(d);
    }
}

TEST(GifDiffusion, ColoursInThePaletteStayExact)
{
    // Every pixel already a palette colour: no error to pass on.
    const auto palette = windows20Palette();
    // Neighbouring pixels get different entries, so leaked error would meet another colour at
    // once. x + 3 * y runs from 0 to 28, which uses all 20 entries and wraps for the last few.
    const Bitmap source = makeBitmap(17, 5, [&](int x, int y) { return palette[std::size_t(x + 3 * y) % 20]; });
    for (GifDither d : {GifDither::FloydSteinberg, GifDither::Stucki, GifDither::Sierra, GifDither::Burkes}) {
        const auto indices = mapToPalette(source, palette, d);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 17; ++x)
                ASSERT_EQ(indices[std::size_t(y * 17 + x)], (x + 3 * y) % 20) << "at " << x << "," << y;
    }
}

TEST(GifDiffusion, TransparentPixelsKeepTheirEntryAndPassNoError)
{
    // Left half transparent magenta, right half mid grey on black and white.
    constexpr std::uint32_t tc = 0xFF00FF;
    // Magenta is a real competitor for the grey: from 128 the squared distance is 48387 to white,
    // 48642 to magenta and 49152 to black. Only the exclusion of entry 2 keeps grey pixels from
    // landing on it.
    const Bitmap source = makeBitmap(17, 5, [](int x, int) { return x < 8 ? opaque(tc) : argb(255, 128, 128, 128); });
    std::vector<std::uint32_t> palette = {opaque(0), opaque(0xFFFFFF), opaque(tc)};
    const auto withTransparent = mapToPalette(source, palette, GifDither::FloydSteinberg, 2, tc);
    // The same picture without the transparent half: the grey maps identically.
    const Bitmap right = makeBitmap(9, 5, [](int, int) { return argb(255, 128, 128, 128); });
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x) {
            const int index = withTransparent[std::size_t(y * 17 + x)];
            if (x < 8)
                ASSERT_EQ(index, 2) << "at " << x << "," << y;
            else
                ASSERT_NE(index, 2) << "at " << x << "," << y;
        }
    // Rows scan in alternating directions, so only the even rows (left to
    // right) start at the same place in both pictures.
    const auto alone = mapToPalette(right, palette, GifDither::FloydSteinberg, 2, tc);
    // The first row receives no error from above, so column 8 here and column 0 of the lone half
    // start from the same state. Any difference would be error carried over from the transparent
    // pixels.
    for (int x = 8; x < 17; ++x)
        EXPECT_EQ(withTransparent[std::size_t(x)], alone[std::size_t(x - 8)]) << "at " << x << ",0";
}

// ---------------------------------------------------------------------------
// Adaptive palettes and the transparent entry
// ---------------------------------------------------------------------------

TEST(GifAdaptive, IgnoredColourDoesNotShapeThePalette)
{
    constexpr std::uint32_t tc = 0xFF00FF;
    const Bitmap source = makeBitmap(17, 5, [](int x, int y) {
        if ((x + y) % 2)
            return opaque(tc);
        // Two far-apart colours remain once the magenta half of the checkerboard is ignored, so an
        // entry for magenta or for a blend with it would show in the palette size.
        return x < 9 ? opaque(0x102030) : opaque(0xE0D0C0);
    });
    // A limit of 255 leaves one of the 256 possible entries free for the transparent colour.
    auto palette = adaptivePalette(source, 255, tc);
    ASSERT_TRUE(palette) << palette.error().message;
    // The quantizer may move a colour by a level or two.
    ASSERT_EQ(palette->size(), 2u);
    const Bitmap two = makeBitmap(2, 1, [&](int x, int) { return (*palette)[std::size_t(x)]; });
    // The order of the two entries is not fixed, so the top bit of red tells which source colour
    // to compare with: it is set in 0xE0 and clear in 0x10, and a shift of two levels cannot
    // change that.
    const Bitmap want = makeBitmap(2, 1, [&](int x, int) {
        return opaque(((*palette)[std::size_t(x)] & 0x800000) ? 0xE0D0C0 : 0x102030);
    });
    EXPECT_LE(maxDifference(two, want), 2);

    // With no colour left to quantize the result must still be a palette of one entry, not an
    // empty one and not an error.
    const Bitmap allIgnored = Bitmap::filled(3, 3, opaque(tc)).take();
    auto single = adaptivePalette(allIgnored, 255, tc);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), 1u);
}

TEST(GifAdaptive, StaysWithinTheColourCount)
{
    // The gradient has 61 * 37 = 2257 distinct colours, more than any of the limits, so each run
    // really has to merge colours.
    const Bitmap source = gradient(61, 37);
    for (int max : {2, 16, 255, 256}) {
        auto palette = adaptivePalette(source, max);
        ASSERT_TRUE(palette) << palette.error().message;
        EXPECT_LE(int(palette->size()), max);
        EXPECT_GE(palette->size(), 2u);
    }
}

TEST(GifAdaptive, SnappingToHalftoneKeepsTheFirstOfEachColour)
{
    // Five colours go in and four come out. The survivors keep their input order, and the second
    // black disappears instead of leaving a gap.
    const std::vector<std::uint32_t> adaptive = {opaque(0x010203), opaque(0x32CC67), opaque(0x050505),
                                                 opaque(0xFEFBF1), opaque(0x333399)};
    // 0x010203 and 0x050505 both snap to black; 0x32CC67 to the cube's
    // 0x33CC66; 0xFEFBF1 to cream; 0x333399 is a cube colour.
    EXPECT_EQ(rgbOnly(snappedToHalftone(adaptive)),
              (std::vector<std::uint32_t>{0x000000, 0x33CC66, 0xFFFBF0, 0x333399}));
}

struct ReserveCase {
    const char* name;
    std::vector<std::uint32_t> palette;
    std::uint32_t transparentColour;
    // Also the return value expected from the call.
    int index;                             // the entry set aside
    std::vector<std::uint32_t> afterwards;  // the palette then
};

std::ostream& operator<<(std::ostream& os, const ReserveCase& c) { return os << c.name; }

std::vector<ReserveCase> reserveCases()
{
    // The three outcomes: a colour already in the palette is used where it stands, a palette with
    // room grows by one entry, and a full one of 256 has its nearest entry overwritten. In the
    // last case grey 0x50 lies at squared distance 512, and its neighbour 0x4F at 515.
    return {
        {"present", windows20Palette(), 0xFF00FF, 17, windows20Palette()},
        {"appended", monochromePalette(), 0x123456, 2, {opaque(0), opaque(0xFFFFFF), opaque(0x123456)}},
        // The nearest grey to (0x60, 0x50, 0x40) is their mean, 0x50.
        {"full_palette_gives_up_its_nearest", greyScalePalette(), 0x605040, 0x50, [] {
             // The lambda is called on the spot to build the expected palette, which equals the
             // grey ramp except for one entry.
             auto p = greyScalePalette();
             p[0x50] = opaque(0x605040);
             return p;
         }()},
    };
}

class GifReserve : public testing::TestWithParam<ReserveCase> {};

TEST_P(GifReserve, SetsAsideOneEntry)
{
    const ReserveCase& c = GetParam();
    // The call changes the palette in place and the parameter is const, so it works on a copy.
    std::vector<std::uint32_t> palette = c.palette;
    EXPECT_EQ(reserveTransparentEntry(palette, c.transparentColour), c.index);
    EXPECT_EQ(palette, c.afterwards);
}

INSTANTIATE_TEST_SUITE_P(Cases, GifReserve, testing::ValuesIn(reserveCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The written file
// ---------------------------------------------------------------------------

struct WriterCase {
    // The reduction goes into the GifCode, and a null palette pointer further down selects the
    // looser checks for adaptive palettes.
    GifReduction reduction;
    // The fixed palette the file must hold, or nothing for the adaptive ones.
    std::vector<std::uint32_t> (*palette)();
    int maxDiff;  // for the adaptive ones: the largest channel difference
};

std::ostream& operator<<(std::ostream& os, const WriterCase& c) { return os << "reduction " << int(c.reduction); }

class GifWriterReduction : public testing::TestWithParam<WriterCase> {};

TEST_P(GifWriterReduction, WritesTheNamedPalette)
{
    const WriterCase& c = GetParam();
    const Bitmap source = gradient(61, 37);  // 2257 colours
    // Dithering must not influence the table of a fixed palette, so both modes face the same table
    // checks. Only the nearest mode allows a prediction for each pixel.
    for (GifDither dither : {GifDither::Nearest, GifDither::FloydSteinberg}) {
        SCOPED_TRACE(int(dither));
        const Bytes bytes = encode(source, 32, makeGifCode(int(dither), int(c.reduction)));
        const FileFacts facts = factsOf(bytes);
        ASSERT_FALSE(facts.globalTable.empty());
        // -1 stands for no transparent entry, as the source has no transparent colour set.
        EXPECT_EQ(facts.transparentIndex, -1);
        auto decoded = decode(bytes);
        ASSERT_TRUE(decoded) << decoded.error().message;
        // Holds for each reduction: a decoded pixel can only show a colour that stands in the
        // table.
        const std::set<std::uint32_t> table(facts.globalTable.begin(), facts.globalTable.end());
        const std::set<std::uint32_t> used = coloursOf(decoded->bitmap);
        for (std::uint32_t colour : used)
            ASSERT_EQ(table.count(colour), 1u) << std::hex << colour;

        if (c.palette) {
            // The named palette, whole and in its order, then padding.
            const auto expected = rgbOnly(c.palette());
            // GIF colour tables have a power of two of entries, so 20 colours take a table of 32
            // and 216 take 256, while 2, 16 and 256 fit exactly.
            ASSERT_EQ(int(facts.globalTable.size()), gifTableSize(int(expected.size())));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), facts.globalTable.begin()));
            if (dither == GifDither::Nearest) {
                // Every pixel the palette's nearest colour to the source's.
                const auto palette = c.palette();
                // The palette is fetched again with its alpha, because decoded pixels are compared
                // as full ARGB values and the expected list above has lost it.
                for (int y = 0; y < source.height(); ++y)
                    for (int x = 0; x < source.width(); ++x)
                        ASSERT_EQ(decoded->bitmap.pixel(x, y),
                                  palette[std::size_t(bruteNearest(palette, source.pixel(x, y)))])
                            << "at " << x << "," << y;
            }
        } else {
            // The lower bound catches a palette that collapses to a few colours, and maxDiff
            // limits how far the worst pixel may drift.
            EXPECT_LE(used.size(), 256u);
            EXPECT_GT(used.size(), 16u);
            EXPECT_LE(maxDifference(decoded->bitmap, source), c.maxDiff);
        }
        if (c.reduction == GifReduction::QuantizeWindows) {
            // The check runs over the whole table and not just the used colours, so padding
            // entries have to be halftone colours too. Black is one.
            const std::set<std::uint32_t> halftone = rgbSet(halftonePalette());
            for (std::uint32_t colour : table)
                EXPECT_EQ(halftone.count(colour), 1u) << std::hex << colour;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reductions, GifWriterReduction,
    testing::Values(WriterCase{GifReduction::Windows20, windows20Palette, 0},
                    WriterCase{GifReduction::Windows256, halftonePalette, 0},
                    WriterCase{GifReduction::WindowsGray, windowsGreyPalette, 0},
                    WriterCase{GifReduction::Monochrome, monochromePalette, 0},
                    WriterCase{GifReduction::Grayscale, greyScalePalette, 0},
                    WriterCase{GifReduction::Netscape, netscapePalette, 0},
                    WriterCase{GifReduction::Quantize, nullptr, 40},
                    // Halftone colours lie up to 51 levels apart.
                    WriterCase{GifReduction::QuantizeWindows, nullptr, 80},
                    WriterCase{GifReduction::Palette, nullptr, 40}));

TEST(GifWriterReduction, PaletteKeepsOwnColoursInOrderOfAppearance)
{
    const std::vector<std::uint32_t> colours = {0x123456, 0xABCDEF, 0x0F1E2D, 0x778899, 0xFEDCBA};
    // The first row begins with the five colours in list order, which makes the list the expected
    // start of the table. All of them fit, so the requested dithering finds no error to spread.
    const Bitmap source = makeBitmap(17, 5, [&](int x, int y) { return opaque(colours[std::size_t(x + y) % 5]); });
    const Bytes bytes = encode(source, 32, makeGifCode(int(GifDither::FloydSteinberg), int(GifReduction::Palette)));
    const FileFacts facts = factsOf(bytes);
    // Five colours need a table of eight, the next power of two. The three entries after them are
    // padding and are not compared.
    ASSERT_EQ(facts.globalTable.size(), 8u);
    EXPECT_TRUE(std::equal(colours.begin(), colours.end(), facts.globalTable.begin()));
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(maxDifference(decoded->bitmap, source), 0);
}

TEST(GifWriterReduction, FourBitPicturesKeepTheirPaletteWhateverTheReduction)
{
    // k takes all 16 values, and each gives its own colour, so the picture fills a 4-bit palette
    // completely. Its last entry, k = 15, is (240, 15, 75).
    const Bitmap source = makeBitmap(17, 5, [](int x, int y) {
        const std::uint32_t k = std::uint32_t(x + 3 * y) % 16;
        return argb(255, k * 16, 255 - k * 16, k * 5);
    });
    // Monochrome would leave only black and white and Stucki would scatter them. A lossless result
    // shows that neither is applied at 4 bits per pixel.
    const Bytes bytes = encode(source, 4, makeGifCode(int(GifDither::Stucki), int(GifReduction::Monochrome)));
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(maxDifference(decoded->bitmap, source), 0);
}

class GifWriterTransparent : public testing::TestWithParam<int> {};

TEST_P(GifWriterTransparent, TransparentColourGetsAnEntryOfItsOwn)
{
    const GifReduction reduction = GifReduction(GetParam());
    const Bitmap background = gradient(41, 23);
    // Magenta is already in several of the fixed palettes and 0x123456 in none, so entries are
    // reused, appended and overwritten across the reductions. The gradient itself contains neither
    // colour: its top right corner, for example, is (255, 0, 164).
    for (std::uint32_t tc : {0xFF00FFu, 0x123456u}) {
        SCOPED_TRACE(tc);
        // A gradient with alpha-0 pixels and pixels of the transparent colour.
        Bitmap source = makeBitmap(41, 23, [&](int x, int y) {
            // These pixels carry a colour of their own beneath alpha 0, which must not reach the
            // palette mapping. The two lines of hidden pixels never cross, since y = 2 * y + 1 has
            // no solution in the picture.
            if (x == y)
                return 0x00ABCDEFu;
            if (x == 2 * y + 1)
                return opaque(tc);
            return background.pixel(x, y);
        });
        // Both fields have to be set before prepare, which takes the bitmap as it is at that
        // moment.
        source.transparent = true;
        source.transparentColour = tc;
        auto image = SaveImage::prepare(source, 32);
        ASSERT_TRUE(image);
        // Calls the reduction step directly to see indices and palette before they are encoded.
        // The same image and code are encoded further down.
        auto reduced = reduceForGif(*image, makeGifCode(int(GifDither::FloydSteinberg), int(reduction)));
        ASSERT_TRUE(reduced) << reduced.error().message;
        const int t = reduced->transparentIndex;
        ASSERT_GE(t, 0);
        ASSERT_LT(std::size_t(t), reduced->picture.palette.size());
        EXPECT_EQ(reduced->picture.palette[std::size_t(t)] & kRgb, tc);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 41; ++x) {
                const bool hidden = x == y || x == 2 * y + 1;
                // Checked in both directions: hidden pixels must use the reserved entry, and
                // visible ones must not, or holes would appear in the picture.
                ASSERT_EQ(reduced->picture.indices[std::size_t(y * 41 + x)] == t, hidden) << "at " << x << "," << y;
            }
        // A fixed palette changes only where it must.
        if (const auto fixed = fixedPalette(reduction); !fixed.empty()) {
            // Repeats the reservation on a fresh copy of the fixed palette. The reduction must
            // arrive at the same index and the same entries, so all other colours stay where they
            // were.
            auto expected = fixed;
            EXPECT_EQ(reserveTransparentEntry(expected, tc), t);
            EXPECT_EQ(reduced->picture.palette, expected);
        }

        // The index found above has to survive into the file, both as the transparent index and as
        // the background index.
        const FileFacts facts = factsOf(encode(*image, makeGifCode(int(GifDither::FloydSteinberg), int(reduction))));
        EXPECT_EQ(facts.transparentIndex, t);
        EXPECT_EQ(facts.background, t);
    }
}

// The upper end is exclusive, so the reductions 1 to 9 are run, fixed and adaptive alike.
INSTANTIATE_TEST_SUITE_P(Reductions, GifWriterTransparent, testing::Range(1, 10));

}  // namespace
}  // namespace vantelo::codecs
