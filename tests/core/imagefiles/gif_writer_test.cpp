// GIF writing: exact round trips, palette sizes, colour reduction, the
// transparent colour, and pictures a GIF cannot hold.
#include "gif_test_builders.h"

#include <gtest/gtest.h>

namespace vantelo::codecs {
namespace {

using namespace giftest;

// The "palette" reduction keeps a picture's own colours when it has at most 256;
// the fixed palettes and the dithers are tested in gif_reduction_test.cpp.
constexpr int kOwnColours = makeGifCode(int(GifDither::FloydSteinberg), int(GifReduction::Palette));

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

struct ExactCase {
    int depth;
    int width, height;
    // Called with x from 0 at the left and y from 0 at the top; returns 0xAARRGGBB.
    std::function<std::uint32_t(int, int)> pixel;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const ExactCase& c) { return os << c.depth << " bits"; }

class GifExactRoundTrip : public testing::TestWithParam<ExactCase> {};

// The prepared image is encoded directly, not through the bitmap overload of encode(), because the
// same object later supplies the expected pixels. At depths below 24 these may differ from the
// source, so comparing with the source would blame the GIF codec for the depth reduction.
TEST_P(GifExactRoundTrip, KeepsEveryColourAndPixel)
{
    const ExactCase& c = GetParam();
    const Bitmap source = makeBitmap(c.width, c.height, c.pixel);
    auto image = SaveImage::prepare(source, c.depth);
    ASSERT_TRUE(image);
    const Bytes bytes = encode(*image, kOwnColours);
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& back = decoded->bitmap;
    ASSERT_EQ(back.width(), c.width);
    ASSERT_EQ(back.height(), c.height);
    EXPECT_FALSE(back.transparent);

    // The pixels as the save depth reduced them, opaque.
    std::vector<std::uint32_t> row(std::size_t(c.width));
    std::set<std::uint32_t> colours;
    for (int y = 0; y < c.height; ++y) {
        image->pixelRow(y, row.data());
        for (int x = 0; x < c.width; ++x) {
            // The row's own alpha is overridden because the GIF must come back opaque. In the
            // 32-bit case alpha is x * 15, so column 0 enters with alpha 0 and still has to return
            // as 255.
            ASSERT_EQ(back.pixel(x, y), row[std::size_t(x)] | 0xFF000000u) << "at " << x << "," << y;
            colours.insert(row[std::size_t(x)] & 0xFFFFFF);
        }
    }
    // The colour table holds those colours and padding only.
    const FileFacts facts = factsOf(bytes);
    // The older version is expected as long as nothing is transparent; the transparent cases below
    // expect GIF89a.
    EXPECT_EQ(facts.version, "GIF87a");
    EXPECT_EQ(int(facts.globalTable.size()), gif::gifTableSize(int(colours.size())));
    // Only the first colours.size() entries are compared, as a set, so their order is free. A
    // colour stored twice among them would leave the set one short and fail the comparison, as
    // would padding placed before the real colours.
    const std::set<std::uint32_t> used(facts.globalTable.begin(),
                                       facts.globalTable.begin() + std::ptrdiff_t(colours.size()));
    EXPECT_EQ(used, colours);
}

// Over 17 x 5 pixels both varying channels end at 240 (16 * 15 and 4 * 60), so nothing wraps and
// there are 85 distinct colours, well within one table. The fixed last channel also keeps every
// result different from the magenta used below.
std::uint32_t positionColour(int x, int y) { return argb(255, std::uint32_t(x * 15), std::uint32_t(y * 60), 0x33); }

INSTANTIATE_TEST_SUITE_P(
    Depths, GifExactRoundTrip,
    testing::Values(
        ExactCase{1, 17, 5, [](int x, int y) { return (x + 2 * y) % 3 ? 0xFF102030u : 0xFFE0D0C0u; }},
        ExactCase{4, 17, 5,
                  [](int x, int y) {
                      // k runs through all 16 values within one 17-pixel row, so the picture fills
                      // a 4-bit palette exactly; the largest product, 15 * 16 = 240, stays within
                      // a byte.
                      const std::uint32_t k = std::uint32_t(x + 3 * y) % 16;
                      return argb(255, k * 16, 255 - k * 16, k * 5);
                  }},
        ExactCase{15, 17, 5, positionColour}, ExactCase{16, 17, 5, positionColour},
        ExactCase{24, 17, 5, positionColour},
        // Alpha of a picture that is not transparent does not reach the GIF.
        ExactCase{32, 17, 5,
                  [](int x, int y) { return (positionColour(x, y) & 0xFFFFFF) | std::uint32_t(x * 15) << 24; }}));

class GifTableSize : public testing::TestWithParam<std::pair<int, int>> {};

// The size is checked twice: as the function computes it and as the written file's table shows it.
TEST_P(GifTableSize, IsThePowerOfTwoThatHoldsTheColours)
{
    const auto [colours, tableSize] = GetParam();
    EXPECT_EQ(gif::gifTableSize(colours), tableSize);
    // A 16 x 16 picture with exactly that many colours, coded by position.
    const Bitmap source = makeBitmap(16, 16, [&](int x, int y) {
        // The 256 positions count 0 to 255, and the remainder folds them onto the wanted number of
        // colours. With 129 colours, position 128 still gets a new value and position 129 starts
        // again at 0.
        return argb(255, std::uint32_t((x + 16 * y) % colours), 0x80, 0x20);
    });
    const Bytes bytes = encode(source, 32, kOwnColours);
    EXPECT_EQ(int(factsOf(bytes).globalTable.size()), tableSize);
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(maxDifference(decoded->bitmap, source), 0);
}

// The pairs sit on both sides of a doubling: 2 colours fit 2 entries and 3 need 4, 128 fit 128 and
// 129 need 256. One colour still takes 2 entries, the smallest table a GIF can describe.
INSTANTIATE_TEST_SUITE_P(Counts, GifTableSize,
                         testing::Values(std::pair{1, 2}, std::pair{2, 2}, std::pair{3, 4}, std::pair{5, 8},
                                         std::pair{128, 128}, std::pair{129, 256}, std::pair{256, 256}));

// Width and height must both be at least 2, since each is divided by its size less one.
Bitmap gradient(int width, int height)
{
    return makeBitmap(width, height, [&](int x, int y) {
        return argb(255, std::uint32_t(x * 255 / (width - 1)), std::uint32_t(y * 255 / (height - 1)),
                    std::uint32_t((x + y) * 255 / (width + height - 2)));
    });
}

class GifManyColours : public testing::TestWithParam<int> {};

TEST_P(GifManyColours, GetAnAdaptivePaletteCloseToTheSource)
{
    const Bitmap source = gradient(61, 37);  // 2257 colours
    ASSERT_GT(coloursOf(source).size(), 256u);
    auto decoded = decode(encode(source, 32, GetParam()));
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& back = decoded->bitmap;
    EXPECT_LE(coloursOf(back).size(), 256u);
    // Two limits work together: this one bounds the worst deviation, and the mean below catches a
    // palette that is slightly off nearly everywhere.
    EXPECT_LE(maxDifference(back, source), 32);
    // Sums the differences of the three colour bytes (shifts 0, 8 and 16) and leaves alpha out,
    // hence the division by three times the pixel count.
    double total = 0;
    for (std::size_t i = 0; i < source.pixelCount(); ++i)
        for (int s = 0; s < 24; s += 8)
            total += std::abs(int((source.data()[i] >> s) & 0xFF) - int((back.data()[i] >> s) & 0xFF));
    EXPECT_LT(total / double(source.pixelCount() * 3), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Dithers, GifManyColours,
                         testing::Values(makeGifCode(int(GifDither::FloydSteinberg), int(GifReduction::Palette)),
                                         makeGifCode(int(GifDither::Nearest), int(GifReduction::Palette)),
                                         makeGifCode(int(GifDither::Stucki), int(GifReduction::Quantize))));

// The high byte of a code is the reduction and the low byte the dither, so 0x0A05 is out of range
// in both. Whole files are compared, which covers the palette order and the header as well as the
// pixels.
TEST(GifCode, NoneAndOutOfRangeCodesSaveLikeWindows256WithFloydSteinberg)
{
    const Bitmap source = gradient(29, 13);
    const Bytes reference = encode(source, 32, 0x0201);
    EXPECT_EQ(encode(source, 32, 0x0001), reference);  // reduction "None"
    EXPECT_EQ(encode(source, 32, 0x0A05), reference);  // reduction 10, dither 5
}

// ---------------------------------------------------------------------------
// Transparent pictures
// ---------------------------------------------------------------------------

constexpr std::uint32_t kMagenta = 0xFF00FF;

struct TransparentCase {
    const char* what;
    int depth;
    int width, height;
    // 0 demands exact colours; a larger value is for pictures with too many colours to keep.
    int maxDiff;  // for opaque pixels
    std::function<std::uint32_t(int, int)> pixel;
};

std::ostream& operator<<(std::ostream& os, const TransparentCase& c) { return os << c.what; }

class GifTransparent : public testing::TestWithParam<TransparentCase> {};

// A pixel counts as transparent if its alpha is 0 or its colour is the transparent one. The file
// must then use a single table entry as both the transparent index and the background, and that
// entry must hold the transparent colour.
TEST_P(GifTransparent, RoundTripKeepsTheTransparentColourAsBackground)
{
    const TransparentCase& c = GetParam();
    Bitmap source = makeBitmap(c.width, c.height, c.pixel);
    source.transparent = true;
    source.transparentColour = kMagenta;
    const Bytes bytes = encode(source, c.depth, kOwnColours);

    const FileFacts facts = factsOf(bytes);
    EXPECT_EQ(facts.version, "GIF89a");
    // The index stays -1 when the file has no transparent entry, so this stops the test before
    // that value is used to index the table.
    ASSERT_GE(facts.transparentIndex, 0);
    EXPECT_EQ(facts.background, facts.transparentIndex);
    ASSERT_LT(facts.background, int(facts.globalTable.size()));
    EXPECT_EQ(facts.globalTable[std::size_t(facts.background)], kMagenta);

    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& back = decoded->bitmap;
    EXPECT_TRUE(back.transparent);
    EXPECT_EQ(back.transparentColour, kMagenta);
    int worst = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t p = source.pixel(x, y);
            if (alphaOf(p) == 0 || (p & 0xFFFFFF) == kMagenta) {
                // Transparent pixels lose their own colour: 0x00123456 comes back as 0x00FF00FF,
                // alpha 0 with the transparent colour.
                ASSERT_EQ(back.pixel(x, y), kMagenta) << "transparent at " << x << "," << y;
            } else {
                ASSERT_EQ(alphaOf(back.pixel(x, y)), 255u) << "at " << x << "," << y;
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((back.pixel(x, y) >> s) & 0xFF)));
            }
        }
    EXPECT_LE(worst, c.maxDiff);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifTransparent,
    testing::Values(
        TransparentCase{"colour present and alpha 0", 32, 17, 5, 0,
                        [](int x, int y) {
                            // The two conditions never meet, as x == y and x == 2 * y + 1 would
                            // need y = -1, so each kind of transparency has five pixels of its
                            // own.
                            if (x == y)
                                return 0x00123456u;  // alpha 0, any colour
                            if (x == 2 * y + 1)
                                return opaque(kMagenta);
                            return positionColour(x, y);
                        }},
        TransparentCase{"alpha 0 only", 32, 17, 5, 0,
                        [](int x, int y) { return x % 5 == y ? 0x00000000u : positionColour(x, y); }},
        TransparentCase{"no transparent pixel", 32, 17, 5, 0, positionColour},
        TransparentCase{"24-bit save keeps alpha 0 as transparent", 24, 17, 5, 0,
                        [](int x, int y) { return x == 16 - y ? 0x00FFFFFFu : positionColour(x, y); }},
        TransparentCase{"4-bit palette", 4, 17, 5, 0,
                        [](int x, int y) {
                            if ((x + y) % 7 == 0)
                                return opaque(kMagenta);
                            // Four by three values give 12 colours, 13 with magenta, so they fit
                            // the 16 a 4-bit save can hold and the match can be exact.
                            return argb(255, std::uint32_t(x % 4) * 60, std::uint32_t(y % 3) * 100, 0);
                        }},
        // 390 opaque colours: reduced to 255 plus the transparent entry.
        TransparentCase{"more than 255 opaque colours", 32, 40, 10, 32, [](int x, int y) {
                            if (x == 8)
                                return 0x00000000u;
                            // The 10 pixels of column 8 are transparent, which leaves 400 - 10 =
                            // 390; x * 6 and y * 25 stay below 256, so no two of those share a
                            // colour.
                            return argb(255, std::uint32_t(x * 6), std::uint32_t(y * 25),
                                        std::uint32_t((x * y) % 4) * 80);
                        }}));

// The fixture's background entry is green but its transparent index points at blue. After loading
// and saving, green must serve as both, and a second load must give the same bitmap as the first.
TEST(GifTransparent, LoadedTransparentGifSavesWithItsBackgroundColour)
{
    auto first = decode(backgroundDiffersGif().bytes());
    ASSERT_TRUE(first);
    const Bytes saved = encode(first->bitmap, 32, kOwnColours);
    const FileFacts facts = factsOf(saved);
    ASSERT_GE(facts.transparentIndex, 0);
    EXPECT_EQ(facts.background, facts.transparentIndex);
    EXPECT_EQ(facts.globalTable[std::size_t(facts.background)], kGreen);
    auto second = decode(saved);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->bitmap.transparent);
    EXPECT_EQ(second->bitmap.transparentColour, kGreen);
    EXPECT_EQ(maxDifference(second->bitmap, first->bitmap), 0);
}

// ---------------------------------------------------------------------------
// Writer failures
// ---------------------------------------------------------------------------

TEST(GifWriter, RefusesPicturesWiderThanAGifAllows)
{
    // GIF stores sizes in 16 bits, so 65535 is the widest possible. Preparing the image still
    // succeeds, which means the refusal has to come from encodeGif itself.
    const Bitmap wide = Bitmap::filled(70000, 1, 0xFF000000u).take();
    auto image = SaveImage::prepare(wide, 32);
    ASSERT_TRUE(image);
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    const Status s = encodeGif(f, *image, EncodeOptions{});
    EXPECT_FALSE(s);
    EXPECT_FALSE(s.error().message.empty());
    std::fclose(f);
}

}  // namespace
}  // namespace vantelo::codecs
