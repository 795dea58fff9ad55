// Photos on display: turned upright by their EXIF orientation and converted to
// sRGB through their embedded colour profiles, only when the loader is asked.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "codec_fixtures.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/orientation.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

// The slash after photo is added here, so names are passed without a leading one.
std::string photoFixture(const std::string& name) { return std::string(VANTELO_FIXTURES) + "/photo/" + name; }

// Reads with default options, so neither the orientation nor the colour profile is applied. A
// failed read is recorded without ending the test, and a default Bitmap goes back so that the
// caller's own comparison still runs.
Bitmap loadPlain(const std::string& path)
{
    auto decoded = readImageFile(path);
    EXPECT_TRUE(decoded) << path << ": " << (decoded ? "" : decoded.error().message);
    return decoded ? decoded.take().bitmap : Bitmap{};
}

// The largest channel difference between two pictures at the centres of
// their 8x8 blocks (JPEG keeps block centres close to the source).
int blockCentreDifference(const Bitmap& a, const Bitmap& b)
{
    // 1000 lies above the 255 that two channels can differ by, so a size mismatch fails every
    // tolerance check. It also satisfies the checks that want a large difference: a stored picture
    // with orientation 5 to 8 is 16 wide against 32 and passes "greater than 100" through this
    // value alone.
    if (a.width() != b.width() || a.height() != b.height())
        return 1000;
    int worst = 0;
    // A 32 x 16 picture is sampled at x = 4, 12, 20, 28 and y = 4, 12, eight points in all. A
    // picture less than 5 pixels wide or high has no sample points and yields 0. The shifts 0, 8
    // and 16 leave the top byte out of the comparison.
    for (int y = 4; y < a.height(); y += 8)
        for (int x = 4; x < a.width(); x += 8)
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int(a.pixel(x, y) >> shift & 0xFF) - int(b.pixel(x, y) >> shift & 0xFF)));
    return worst;
}

// ---------------------------------------------------------------------------
// Orientation

class Orientation : public ::testing::TestWithParam<std::string> {};

// Each of the eight stored pictures shows as upright.png when turned, and as
// stored (sides exchanged for 5..8) when the loader is not asked.
TEST_P(Orientation, EveryValueTurnsUpright)
{
    const Bitmap upright = loadPlain(photoFixture("upright.png"));
    // The parameter is the file extension and also picks the tolerance: JPEG is lossy and may be
    // off by 8, PNG has to match exactly.
    const int tolerance = GetParam() == "jpg" ? 8 : 0;
    for (int n = 1; n <= 8; ++n) {
        const std::string path = photoFixture("orient_" + std::to_string(n) + "." + GetParam());
        LoadOptions options;
        options.applyOrientation = true;
        auto turned = readImageFile(path, options);
        ASSERT_TRUE(turned) << path;
        EXPECT_LE(blockCentreDifference(turned->bitmap, upright), tolerance) << path;
        // Once the pixels are turned the metadata has to say 1, or a consumer that honours it
        // would turn the picture a second time.
        EXPECT_EQ(turned->metadata.orientation, 1) << path;
        // The source size is expected in upright terms too: for 5 to 8 the file holds 16 x 32, yet
        // 32 x 16 is reported.
        EXPECT_EQ(turned->sourceWidth, 32) << path;
        EXPECT_EQ(turned->sourceHeight, 16) << path;

        auto stored = readImageFile(path);
        ASSERT_TRUE(stored) << path;
        EXPECT_EQ(stored->bitmap.width(), orientationSwapsSides(n) ? 16 : 32) << path;
        // Value 1 is stored upright already, so only the other seven must differ from the
        // reference.
        if (n != 1)
            EXPECT_GT(blockCentreDifference(stored->bitmap, upright), 100) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(PhotoDisplay, Orientation, ::testing::Values("jpg", "png"));

TEST(PhotoDisplay, EmbeddedThumbnailTurnsWithThePicture)
{
    LoadOptions options;
    options.useExifThumbnail = true;
    options.applyOrientation = true;
    auto thumbnail = readImageFile(photoFixture("orient_6_thumb.jpg"), options);
    ASSERT_TRUE(thumbnail);
    // The sizes are asserted before any pixel is read, because the sample points below reach x =
    // 12 and y = 6.
    ASSERT_EQ(thumbnail->bitmap.width(), 16);  // the half-size thumbnail, upright
    ASSERT_EQ(thumbnail->bitmap.height(), 8);
    // The order is top left, top right, bottom left, bottom right, matching the points in the next
    // array. A wrong turn or a mirroring moves at least two colours to other corners.
    const std::uint32_t corners[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    const int at[4][2] = {{3, 2}, {12, 2}, {3, 6}, {12, 6}};
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t p = thumbnail->bitmap.pixel(at[i][0], at[i][1]);
        // Any two of the four colours differ by 255 in some channel, so a margin of 40 absorbs
        // coding loss without confusing one corner with another.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int(p >> shift & 0xFF), int(corners[i] >> shift & 0xFF), 40) << i;
    }
    // The thumbnail option stays on, so a width of 8 is that of the stored thumbnail, before the
    // quarter turn that made it 16.
    options.applyOrientation = false;
    auto stored = readImageFile(photoFixture("orient_6_thumb.jpg"), options);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bitmap.width(), 8);
}

TEST(PhotoDisplay, OrientationOutsideOneToEightLeavesThePicture)
{
    // 1 is in the list as the valid value that needs no turning. The others are out of range, and
    // they too must return success with the pixels as they were.
    for (const int value : {0, 1, -3, 9, 255}) {
        Bitmap bitmap = test::makePositional(5, 3);
        ASSERT_TRUE(orientUpright(bitmap, value));
        EXPECT_EQ(test::firstDifference(bitmap, test::makePositional(5, 3)), "same") << value;
    }
    // The transparent colour goes with the pixels.
    Bitmap marked = test::makePositional(5, 3);
    marked.transparent = true;
    marked.transparentColour = 0x123456;
    // 6 is a quarter turn, so 5 x 3 becomes 3 x 5. Unequal sides make the exchange visible in the
    // width.
    ASSERT_TRUE(orientUpright(marked, 6));
    EXPECT_EQ(marked.width(), 3);
    EXPECT_TRUE(marked.transparent);
    EXPECT_EQ(marked.transparentColour, 0x123456u);
    // 8 undoes what 6 does.
    ASSERT_TRUE(orientUpright(marked, 8));
    EXPECT_EQ(test::firstDifference(marked, test::makePositional(5, 3)), "same");
}

// ---------------------------------------------------------------------------
// Colour profiles

struct ProfileCase {
    const char* file;
    const char* reference;  // ImageMagick's conversion to sRGB
    // Largest channel difference allowed at the block centres, on a scale of 0 to 255.
    int tolerance;
};

class Profiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profiles, ShownLikeLcmsConvertsThem)
{
    const ProfileCase c = GetParam();
    const Bitmap reference = loadPlain(photoFixture(c.reference));
    LoadOptions options;
    options.convertToSrgb = true;
    auto shown = readImageFile(photoFixture(c.file), options);
    ASSERT_TRUE(shown);
    // The profile stays in the metadata after conversion, so its presence does not mean that the
    // pixels still need converting.
    EXPECT_FALSE(shown->metadata.icc.empty());
    EXPECT_LE(blockCentreDifference(shown->bitmap, reference), c.tolerance);
    // Without the option the stored values stay (the converter's default).
    const Bitmap stored = loadPlain(photoFixture(c.file));
    // Makes sure the fixture can prove something: unconverted pixels must be off by more than 5,
    // above the largest tolerance of 2, so a loader that skips the conversion cannot pass.
    EXPECT_GT(blockCentreDifference(stored, reference), 5);
}

INSTANTIATE_TEST_SUITE_P(PhotoDisplay, Profiles,
                         ::testing::Values(ProfileCase{"wide_rgb.png", "wide_rgb_png_srgb.png", 1},
                                           ProfileCase{"wide_rgb.jpg", "wide_rgb_jpg_srgb.png", 1},
                                           ProfileCase{"cmyk.jpg", "cmyk_jpg_srgb.png", 2}),
                         [](const ::testing::TestParamInfo<ProfileCase>& row) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must be unique. Keeping the extension does that:
                             // wide_rgb.png becomes wide_rgb_png, apart from wide_rgb_jpg.
                             std::string name = row.param.file;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

TEST(PhotoDisplay, ProfileKinds)
{
    EXPECT_EQ(profileKind(test::fixtureBytes("photo/wide_rgb.icc")), ProfileKind::Rgb);
    EXPECT_EQ(profileKind(test::fixtureBytes("photo/srgb.icc")), ProfileKind::Srgb);
    EXPECT_EQ(profileKind(test::fixtureBytes("photo/cmyk.icc")), ProfileKind::Cmyk);
    // Text shorter than the 128-byte ICC header, and empty input below, must both be classified
    // rather than read past their end.
    EXPECT_EQ(profileKind(test::bytesOf("not a profile at all, just words")), ProfileKind::Unusable);
    EXPECT_EQ(profileKind({}), ProfileKind::Unusable);
}

// An sRGB profile, a damaged one and a CMYK one handed RGB pixels change nothing.
TEST(PhotoDisplay, ProfilesWithNothingToDoLeaveThePixels)
{
    // The second entry starts with the ICC signature "acsp", which a real profile carries at byte
    // 36, so finding the word somewhere is not enough.
    const test::Bytes profiles[] = {test::fixtureBytes("photo/srgb.icc"), test::bytesOf("acsp but not a profile"),
                                    test::truncated(test::fixtureBytes("photo/wide_rgb.icc"), 200),
                                    test::fixtureBytes("photo/cmyk.icc")};
    for (const auto& icc : profiles) {
        Bitmap bitmap = test::makeGradient(17, 9);
        // True here does not mean that pixels changed: a profile that cannot be applied also
        // counts as success.
        ASSERT_TRUE(convertToSrgb(bitmap, icc));
        EXPECT_EQ(test::firstDifference(bitmap, test::makeGradient(17, 9)), "same") << icc.size();
    }
    // An sRGB-profiled JPEG shows its stored values.
    LoadOptions options;
    options.convertToSrgb = true;
    auto shown = readImageFile(photoFixture("srgb.jpg"), options);
    ASSERT_TRUE(shown);
    // Both sides decode the same JPEG, so the comparison can be exact in spite of the lossy
    // format.
    EXPECT_EQ(test::firstDifference(shown->bitmap, loadPlain(photoFixture("srgb.jpg"))), "same");
}

// Pictures loaded on several threads at once share the cached transforms and
// all get the same colours as one thread alone.
TEST(PhotoDisplay, TransformsAreSharedAcrossThreads)
{
    const test::Bytes wide = test::fixtureBytes("photo/wide_rgb.icc");
    Bitmap expected = test::makeGradient(64, 64);
    ASSERT_TRUE(convertToSrgb(expected, wide));
    // Without this check a conversion that did nothing would let every thread match the expected
    // picture.
    ASSERT_NE(test::firstDifference(expected, test::makeGradient(64, 64)), "same");
    std::vector<std::thread> threads;
    // Sized before the threads start, so nothing is reallocated while they write. Each thread
    // writes only its own element, which needs no lock.
    std::vector<std::string> outcomes(8);
    // The index is captured by value because the loop changes it while threads are running.
    // Everything else is captured by reference and has to outlive the joins.
    for (std::size_t t = 0; t < outcomes.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                Bitmap bitmap = test::makeGradient(64, 64);
                (void)convertToSrgb(bitmap, wide);
                outcomes[t] = test::firstDifference(bitmap, expected);
                // Stops at the first mismatch, so that a later round that matches does not
                // overwrite the outcome.
                if (outcomes[t] != "same")
                    return;
            }
        });
    // All threads are joined before the outcomes are read, which also keeps the captured locals
    // alive for as long as they are used.
    for (auto& thread : threads)
        thread.join();
    for (const auto& outcome : outcomes)
        EXPECT_EQ(outcome, "same");
}

TEST(PhotoDisplay, CmykNeedsACmykProfile)
{
    // Two pixels of four ink bytes each: the first all 0, the second all 255.
    const std::uint8_t ink[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    std::uint32_t out[2] = {};
    // An RGB profile or none at all is a failure here, whereas convertToSrgb reports success for a
    // profile that does not fit its pixels.
    EXPECT_FALSE(cmykToSrgb(ink, out, 2, false, test::fixtureBytes("photo/wide_rgb.icc")));
    EXPECT_FALSE(cmykToSrgb(ink, out, 2, false, {}));
    ASSERT_TRUE(cmykToSrgb(ink, out, 2, false, test::fixtureBytes("photo/cmyk.icc")));
    // The output began as zero, so the top byte of 0xFF must have been written by the conversion.
    EXPECT_EQ(out[0] >> 24, 0xFFu);
    EXPECT_GT(out[0] & 0xFF, 250u);  // no ink: white
    EXPECT_LT(out[1] & 0xFF, 5u);    // all ink: black
    ASSERT_TRUE(cmykToSrgb(ink, out, 2, true, test::fixtureBytes("photo/cmyk.icc")));
    EXPECT_LT(out[0] & 0xFF, 5u);  // inverted: 0 is full ink
}

}  // namespace
}  // namespace vantelo
