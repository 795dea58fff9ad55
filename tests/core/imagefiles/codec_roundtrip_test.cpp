// Every writable format saved to disk and read back through the loader.
#include <gtest/gtest.h>

#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

struct RoundTrip {
    const char* extension;
    int depth;          // bit depth handed to the save step
    int maxDiff;        // largest channel difference allowed after the round trip
    bool fewColours;    // use a picture with few colours (GIF keeps them exactly)
    bool alpha;         // a 32-bit picture with varying alpha
};

std::ostream& operator<<(std::ostream& os, const RoundTrip& r)
{
    return os << r.extension << "@" << r.depth << (r.alpha ? "+alpha" : "");
}

class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, PixelsSurvive)
{
    const RoundTrip& p = GetParam();
    test::TempDir dir;
    Bitmap src = p.fewColours ? test::makeFewColours(17, 5, 12) : test::makePositional(17, 5, 255);
    if (p.alpha)
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                src.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) | (std::uint32_t(x * 15) << 24));
    const std::string path = dir.file(std::string("out") + p.extension);
    EncodeOptions options;
    options.j2kLossless = true;
    // GIF: reduction 9 ("palette") keeps a picture's own colours when they fit.
    if (std::string(p.extension) == ".gif")
        options.gifCode = 0x901;
    if (std::string(p.extension) == ".jpg")
        options.jpegQuality = 95;
    Status saved = writeImageFile(path, src, p.depth, options);
    ASSERT_TRUE(saved) << saved.error().message;

    auto back = readImageFile(path);
    ASSERT_TRUE(back) << back.error().message;
    if (p.alpha) {
        EXPECT_EQ(back->bitDepth, 32);
        EXPECT_EQ(maxDifference(src, back->bitmap), p.maxDiff);
    } else {
        // Compare colours only: a picture saved without alpha comes back opaque.
        Bitmap opaque = src.clone().take();
        for (std::size_t i = 0; i < opaque.pixelCount(); ++i)
            opaque.data()[i] |= 0xFF000000u;
        EXPECT_LE(maxDifference(opaque, back->bitmap), p.maxDiff);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, CodecRoundTrip,
                         testing::Values(RoundTrip{".bmp", 24, 0, false, false},
                                         RoundTrip{".bmp", 32, 0, false, true},
                                         RoundTrip{".bmp", 8, 0, true, false},
                                         RoundTrip{".png", 24, 0, false, false},
                                         RoundTrip{".png", 32, 0, false, true},
                                         RoundTrip{".png", 8, 0, true, false},
                                         RoundTrip{".png", 4, 0, true, false},
                                         RoundTrip{".jpg", 24, 12, false, false},
                                         RoundTrip{".gif", 8, 0, true, false},
                                         RoundTrip{".tif", 24, 0, false, false},
                                         RoundTrip{".tif", 32, 0, false, true},
                                         RoundTrip{".j2k", 24, 0, false, false},
                                         RoundTrip{".tga", 24, 0, false, false},
                                         RoundTrip{".tga", 32, 0, false, true},
                                         RoundTrip{".dds", 32, 0, false, true},
                                         RoundTrip{".dds", 24, 0, false, false},
                                         RoundTrip{".pcx", 24, 0, false, false},
                                         RoundTrip{".pcx", 8, 0, true, false},
                                         RoundTrip{".sgi", 24, 0, false, false},
                                         RoundTrip{".sgi", 32, 0, false, true},
                                         RoundTrip{".psd", 24, 0, false, false},
                                         RoundTrip{".psd", 32, 0, false, true},
                                         RoundTrip{".ppm", 24, 0, false, false},
                                         RoundTrip{".mng", 24, 0, false, false},
                                         RoundTrip{".mng", 32, 0, false, true},
                                         RoundTrip{".jng", 24, 12, false, false}));

}  // namespace
}  // namespace vantelo
