// Which colour profiles a writer carries: only those that fit the samples it
// writes, never one that makes the file unreadable or stops the process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/colour_profile.h"
#include "test_images.h"

namespace vantelo {
namespace {

using namespace codecs;
using test::Bytes;

const std::string kProfiles = "/usr/share/color/icc/ghostscript/";

// A profile with its header's size field set to its length.
Bytes withSize(Bytes icc)
{
    const std::uint32_t n = std::uint32_t(icc.size());
    icc[0] = std::uint8_t(n >> 24);
    icc[1] = std::uint8_t(n >> 16);
    icc[2] = std::uint8_t(n >> 8);
    icc[3] = std::uint8_t(n);
    return icc;
}

// An RGB profile followed by bytes nothing points at, as some editors pad them.
Bytes padded(std::size_t extra)
{
    Bytes icc = test::readFile(kProfiles + "a98.icc");
    icc.resize(icc.size() + extra, 0);
    return withSize(std::move(icc));
}

struct Writer {
    const char* name;
    EncodeFn encode;
    DecodeFn decode;
};

const Writer kWriters[] = {
    {"jpeg", encodeJpeg, decodeJpeg}, {"png", encodePng, decodePng},   {"webp", encodeWebp, decodeWebp},
    {"avif", encodeAvif, decodeAvif}, {"tiff", encodeTiff, decodeTiff}, {"jxl", encodeJxl, decodeJxl},
};

TEST(ProfileCarry, OnlyProfilesThatFitAColourResultAreCarried)
{
    Bytes garbage(4000);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = std::uint8_t(i * 7);
    const struct {
        const char* name;
        Bytes icc;
        bool fits;
    } profiles[] = {
        {"rgb", test::readFile(kProfiles + "a98.icc"), true},
        {"cmyk", test::readFile(kProfiles + "ps_cmyk.icc"), false},
        {"lab", test::readFile(kProfiles + "lab.icc"), false},
        {"grey", test::readFile(kProfiles + "sgray.icc"), false},
        {"garbage", garbage, false},
        // libjxl writes this one in a form its own reader calls corrupt.
        {"padded rgb", padded(100000), true},
    };
    const Bitmap picture = test::makeGradient(40, 24);
    for (const auto& profile : profiles) {
        ASSERT_GT(profile.icc.size(), 100u) << profile.name << ": the ghostscript profiles are missing";
        PhotoMetadata metadata;
        metadata.icc = profile.icc;
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string(profile.name) + " into " + writer.name);
            LeftOutMetadata leftOut;
            EncodeOptions options;
            options.metadata = &metadata;
            options.leftOut = &leftOut;
            const Bytes bytes = test::encodeToBytes(writer.encode, picture, 24, options);
            auto decoded = test::decodeWith(writer.decode, bytes);
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_EQ(decoded->bitmap.width(), 40);
            if (writer.encode == encodeJxl && profile.fits) {
                // Carried, or left out because it would not read back.
                EXPECT_EQ(decoded->metadata.icc.empty(), !leftOut.profile.empty()) << leftOut.profile;
            } else if (profile.fits) {
                EXPECT_EQ(decoded->metadata.icc, profile.icc);
                EXPECT_EQ(leftOut.profile, "");
            } else {
                EXPECT_TRUE(decoded->metadata.icc.empty());
                EXPECT_NE(leftOut.profile, "");
            }
        }
    }
}

TEST(ProfileCarry, GreyResultsTakeGreyProfilesOnly)
{
    // An 8-bit grey picture: the JPEG and PNG writers store grey samples.
    Bitmap grey = test::makeGradient(32, 16);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.row(y)[x] = argb(255, x * 8, x * 8, x * 8);
    const Bytes greyProfile = test::readFile(kProfiles + "sgray.icc");
    const Bytes rgbProfile = test::readFile(kProfiles + "a98.icc");
    for (const Writer& writer : {kWriters[0], kWriters[1]}) {
        for (const Bytes* icc : {&greyProfile, &rgbProfile}) {
            SCOPED_TRACE(std::string(writer.name) + (icc == &greyProfile ? " grey" : " rgb"));
            PhotoMetadata metadata;
            metadata.icc = *icc;
            LeftOutMetadata leftOut;
            EncodeOptions options;
            options.metadata = &metadata;
            options.leftOut = &leftOut;
            auto decoded = test::decodeWith(writer.decode, test::encodeToBytes(writer.encode, grey, 8, options));
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_EQ(decoded->metadata.icc.empty(), icc == &rgbProfile);
            EXPECT_EQ(leftOut.profile.empty(), icc == &greyProfile) << leftOut.profile;
        }
    }
}

// A JPEG profile goes into at most 255 segments of 65,519 bytes: a larger one
// would wrap the segments' one-byte numbers and no reader could put it together.
TEST(ProfileCarry, JpegLeavesOutProfilesBeyondTheSegmentsItHas)
{
    constexpr std::size_t kMost = 255 * 65519;
    const Bitmap picture = test::makeGradient(16, 16);
    for (const std::size_t size : {kMost, kMost + 1}) {
        SCOPED_TRACE(size);
        const Bytes rgb = test::readFile(kProfiles + "a98.icc");
        PhotoMetadata metadata;
        metadata.icc = padded(size - rgb.size());
        ASSERT_EQ(metadata.icc.size(), size);
        LeftOutMetadata leftOut;
        EncodeOptions options;
        options.metadata = &metadata;
        options.leftOut = &leftOut;
        auto decoded = test::decodeWith(decodeJpeg, test::encodeToBytes(encodeJpeg, picture, 24, options));
        ASSERT_TRUE(decoded) << decoded.error().message;
        if (size == kMost) {
            EXPECT_EQ(decoded->metadata.icc, metadata.icc);
        } else {
            EXPECT_TRUE(decoded->metadata.icc.empty());
            EXPECT_NE(leftOut.profile.find("larger"), std::string::npos) << leftOut.profile;
        }
    }
}

// Shown colours: a grey profile on a colour picture is the writer's mistake
// and leaves the colours alone; on a grey picture it applies.
TEST(ProfileCarry, AGreyProfileNeverTurnsAColourPictureGrey)
{
    const Bytes grey = test::readFile(kProfiles + "sgray.icc");
    ASSERT_EQ(profileKind(grey), ProfileKind::Grey);
    Bitmap colour = test::makeGradient(16, 8);
    const Bitmap before = colour.clone().take();
    ASSERT_TRUE(convertToSrgb(colour, grey));
    EXPECT_EQ(test::firstDifference(before, colour), "same");

    Bitmap greyPicture = Bitmap::filled(4, 4, argb(255, 100, 100, 100)).take();
    ASSERT_TRUE(convertToSrgb(greyPicture, grey));
    const std::uint32_t p = greyPicture.row(0)[0];
    EXPECT_EQ(redOf(p), greenOf(p));
    EXPECT_EQ(greenOf(p), blueOf(p));
}

}  // namespace
}  // namespace vantelo
