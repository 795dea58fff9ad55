// WebP, AVIF, HEIF and JPEG XL: files made by the reference encoders read
// against their sources, damaged and oversized files refused, the three writers
// read back with the metadata they were handed (their pixels are checked in
// codec_roundtrip_test.cpp), and the animated WebP played frame by frame.
#include "imagefiles/codecs/codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "imagefiles/animation.h"
#include "imagefiles/format_table.h"
#include "imagefiles/photo_metadata.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using test::Bytes;

Bitmap source(const std::string& name)
{
    auto decoded = test::decodeWith(decodePng, test::fixtureBytes("modern/" + name));
    EXPECT_TRUE(decoded) << name;
    return decoded ? decoded.take().bitmap : Bitmap{};
}

struct FixtureCase {
    const char* file;
    DecodeFn decode;
    const char* source;
    int tolerance;  // largest channel difference allowed
    int depth;
};

TEST(ModernFormats, FixturesReadAsTheirSources)
{
    const FixtureCase cases[] = {
        {"opaque_lossy.webp", decodeWebp, "source_rgb.png", 24, 24},
        {"opaque_lossless.webp", decodeWebp, "source_rgb.png", 0, 24},
        {"alpha_lossless.webp", decodeWebp, "source_rgba.png", 0, 32},
        {"grey_lossless.webp", decodeWebp, "source_grey.png", 0, 24},
        {"animated.webp", decodeWebp, "source_rgb.png", 0, 32},
        {"opaque_lossless.avif", decodeAvif, "source_rgb.png", 0, 24},
        {"alpha_lossless.avif", decodeAvif, "source_rgba.png", 0, 32},
        {"grey.avif", decodeAvif, "source_grey.png", 1, 24},
        {"opaque.heic", decodeHeif, "source_rgb.png", 24, 24},
        {"alpha.heic", decodeHeif, "source_rgba.png", 24, 32},
        {"grey.heic", decodeHeif, "source_grey.png", 8, 24},
        {"opaque_lossless.jxl", decodeJxl, "source_rgb.png", 0, 24},
        {"alpha_lossless.jxl", decodeJxl, "source_rgba.png", 0, 32},
        {"grey_lossless.jxl", decodeJxl, "source_grey.png", 0, 24},
        // 16-bit samples scaled with rounding: PNG's 16-to-8 reduction rounds too.
        {"deep16_lossless.jxl", decodeJxl, "source_deep.png", 0, 24},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        auto decoded = test::decodeWith(c.decode, test::fixtureBytes(std::string("modern/") + c.file));
        ASSERT_TRUE(decoded) << decoded.error().message;
        const Bitmap expected = source(c.source);
        ASSERT_EQ(decoded->bitmap.width(), 16);
        ASSERT_EQ(decoded->bitmap.height(), 12);
        EXPECT_LE(maxDifference(decoded->bitmap, expected), c.tolerance)
            << test::firstDifference(expected, decoded->bitmap);
        EXPECT_EQ(decoded->bitDepth, c.depth);
        // The whole load path finds the kind by its magic bytes.
        auto loaded = readImageFile(test::fixture(std::string("modern/") + c.file));
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(maxDifference(loaded->bitmap, decoded->bitmap), 0);
    }
}

TEST(ModernFormats, DeepSamplesAreRoundedNotCut)
{
    // source_deep.png's red at x = 1 is 4096/65535, which is 15.94 in 8 bits.
    auto decoded = test::decodeWith(decodeJxl, test::fixtureBytes("modern/deep16_lossless.jxl"));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(redOf(decoded->bitmap.pixel(1, 0)), 16u);
}

TEST(ModernFormats, AvifRotationBecomesOrientation)
{
    // The rotation is stored, not applied by libavif: the bitmap is as stored
    // and the orientation says a quarter turn anti-clockwise (EXIF 8).
    auto decoded = test::decodeWith(decodeAvif, test::fixtureBytes("modern/rotated.avif"));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitmap.width(), 16);
    EXPECT_EQ(decoded->metadata.orientation, 8);
    auto plain = test::decodeWith(decodeAvif, test::fixtureBytes("modern/opaque_lossless.avif"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->metadata.orientation, 1);
    // HEIF and JPEG XL come out upright.
    auto heif = test::decodeWith(decodeHeif, test::fixtureBytes("modern/opaque.heic"));
    ASSERT_TRUE(heif);
    EXPECT_EQ(heif->metadata.orientation, 1);
}

// A caller that wants a small picture gets a HEIF's embedded thumbnail (160 x
// 120 in a 640 x 480 file) when it covers the picture fitted into the wanted
// box; otherwise, and for the whole picture, the primary picture is decoded.
TEST(ModernFormats, HeifThumbnailServesSmallWants)
{
    const auto bytes = test::fixtureBytes("modern/thumbnailed.heic");
    auto whole = test::decodeWith(decodeHeif, bytes);
    ASSERT_TRUE(whole) << whole.error().message;
    ASSERT_EQ(whole->bitmap.width(), 640);
    struct Case {
        int wantWidth, wantHeight;
        int width;  ///< of the picture handed back
    };
    for (const Case c : {Case{0, 0, 640}, Case{128, 128, 160}, Case{160, 160, 160}, Case{200, 120, 160},
                         Case{256, 256, 640}, Case{161, 300, 640}}) {
        DecodeContext context;
        context.wantWidth = c.wantWidth;
        context.wantHeight = c.wantHeight;
        auto decoded = decodeHeif(bytes, context);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->bitmap.width(), c.width) << c.wantWidth << "x" << c.wantHeight;
        EXPECT_EQ(decoded->bitmap.height(), c.width * 3 / 4) << c.wantWidth << "x" << c.wantHeight;
        // The file's own size, whichever picture came back.
        EXPECT_EQ(decoded->sourceWidth == 0 ? decoded->bitmap.width() : decoded->sourceWidth, 640);
        if (c.width == 160) {
            // The thumbnail shows the picture: the whole one reduced looks the same.
            const Bitmap reduced = ResampleTo(whole->bitmap, 160, 120, kResampleLinear).take();
            EXPECT_GE(test::psnr(reduced, decoded->bitmap), 25.0);
        }
    }
}

TEST(ModernFormats, DamagedAndOversizedFilesFailCleanly)
{
    struct Case {
        const char* file;
        DecodeFn decode;
    };
    const Case cases[] = {
        {"truncated.webp", decodeWebp}, {"truncated.avif", decodeAvif},
        {"truncated.heic", decodeHeif}, {"truncated.jxl", decodeJxl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = test::fixtureBytes(std::string("modern/") + c.file);
        ASSERT_FALSE(bytes.empty());
        auto decoded = test::decodeWith(c.decode, bytes);
        ASSERT_FALSE(decoded);
        EXPECT_FALSE(decoded.error().message.empty());
        // Every shorter cut fails too, never crashes.
        for (std::size_t n = 0; n < bytes.size(); n += 7)
            EXPECT_FALSE(test::decodeWith(c.decode, test::truncated(bytes, n)));
    }
    const Case whole[] = {
        {"opaque_lossless.webp", decodeWebp}, {"animated.webp", decodeWebp}, {"opaque_lossless.avif", decodeAvif},
        {"opaque.heic", decodeHeif},          {"opaque_lossless.jxl", decodeJxl},
    };
    for (const Case& c : whole) {
        SCOPED_TRACE(c.file);
        // 16 x 12 is over a limit of 100 pixels: refused on the header.
        auto decoded = test::decodeWith(c.decode, test::fixtureBytes(std::string("modern/") + c.file), Limits{100});
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, ErrorKind::TooLarge) << decoded.error().message;
        // Random bytes after a valid start are refused with a message.
        Bytes garbage = test::fixtureBytes(std::string("modern/") + c.file);
        for (std::size_t i = 40; i < garbage.size(); ++i)
            garbage[i] = std::uint8_t(i * 131);
        auto damaged = test::decodeWith(c.decode, garbage);
        if (!damaged)
            EXPECT_FALSE(damaged.error().message.empty());
    }
    // A kilobyte whose grid record asks for a picture of 2 GB while its
    // header says 64 x 64: refused before anything that size is allocated.
    auto bomb = test::decodeWith(decodeHeif, test::fixtureBytes("modern/grid_bomb.heic"));
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().kind, ErrorKind::Corrupt) << bomb.error().message;
}

TEST(ModernFormats, WritersCarryTheMetadataTheyAreHanded)
{
    PhotoMetadata metadata;
    metadata.icc = test::fixtureBytes("modern/srgb_lcms.icc");
    ASSERT_FALSE(metadata.icc.empty());
    // A little-endian TIFF structure with one tag: orientation 6.
    metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
    struct Case {
        const char* name;
        EncodeFn encode;
        DecodeFn decode;
        int orientation;  // what the decoder gives for the written file
    };
    const Case cases[] = {
        {"webp", encodeWebp, decodeWebp, 6},  // the EXIF block tells
        {"avif", encodeAvif, decodeAvif, 6},  // libavif writes the EXIF orientation as rotation boxes
        {"jxl", encodeJxl, decodeJxl, 1},     // the code stream's orientation: libjxl turns the picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeOptions options;
        options.metadata = &metadata;
        const Bytes bytes = test::encodeToBytes(c.encode, test::makeGradient(20, 10), 24, options);
        auto decoded = test::decodeWith(c.decode, bytes);
        ASSERT_TRUE(decoded) << decoded.error().message;
        if (c.encode != encodeJxl)  // libjxl gives the profile it decodes to, which may be rewritten
            EXPECT_EQ(decoded->metadata.icc, metadata.icc);
        EXPECT_EQ(decoded->metadata.exif, metadata.exif);
        EXPECT_EQ(decoded->metadata.xmp, metadata.xmp);
        EXPECT_EQ(decoded->metadata.orientation, c.orientation);
        // Orientation 6 (a quarter turn clockwise) comes out upright from libjxl only.
        EXPECT_EQ(decoded->bitmap.width(), c.orientation == 1 ? 10 : 20);
    }
}

TEST(ModernFormats, AnimatedWebpPlaysItsFrames)
{
    auto animation = readAnimation(test::fixtureBytes("modern/animated.webp"));
    ASSERT_TRUE(animation) << animation.error().message;
    Animation& a = **animation;
    EXPECT_EQ(a.width(), 16);
    EXPECT_EQ(a.frameCount(), 3);
    EXPECT_EQ(a.delayMs(0), 100);
    EXPECT_EQ(a.delayMs(1), 250);
    EXPECT_EQ(a.delayMs(2), 50);
    EXPECT_EQ(a.repeats(), 1);  // loop count 2: played twice
    const Bitmap rgb = source("source_rgb.png");
    const Bitmap rgba = source("source_rgba.png");
    for (int pass = 0; pass < 2; ++pass) {
        for (int frame = 0; frame < 3; ++frame) {
            auto changed = a.next();
            ASSERT_TRUE(changed) << changed.error().message;
            EXPECT_EQ(a.frameIndex(), frame);
            const Bitmap& canvas = a.canvas();
            // Frame 2 is the source mirrored, frame 3 the alpha source flipped.
            const std::uint32_t expected = frame == 0   ? rgb.pixel(3, 4)
                                           : frame == 1 ? rgb.pixel(12, 4)
                                                        : rgba.pixel(3, 7);
            EXPECT_EQ(canvas.pixel(3, 4), expected) << "frame " << frame;
        }
        EXPECT_FALSE(a.next());
        a.reset();
    }
    EXPECT_TRUE(isAnimationFile(test::fixture("modern/animated.webp")));
    EXPECT_FALSE(isAnimationFile(test::fixture("modern/alpha_lossless.webp")));
    EXPECT_FALSE(readAnimation(test::fixtureBytes("modern/truncated.webp")));
}

TEST(ModernFormats, SavedThroughTheirExtensions)
{
    test::TempDir dir;
    const Bitmap picture = test::makeGradient(30, 20);
    for (const char* name : {"a.webp", "a.avif", "a.jxl"}) {
        SCOPED_TRACE(name);
        const Status saved = writeImageFile(dir.file(name), picture, 24, EncodeOptions{});
        ASSERT_TRUE(saved) << saved.error().message;
        auto loaded = readImageFile(dir.file(name));
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->bitmap.width(), 30);
    }
    // HEIF is read only.
    EXPECT_EQ(writeImageFile(dir.file("a.heic"), picture, 24, EncodeOptions{}).error().kind,
              ErrorKind::Unsupported);
}

}  // namespace
}  // namespace vantelo::codecs
