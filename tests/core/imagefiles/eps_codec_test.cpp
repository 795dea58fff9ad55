// EPS files with the DOS binary header: the TIFF preview is read, lying offsets fail.
#include <gtest/gtest.h>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the value least significant byte first over four bytes already present. at() throws when
// they don't all exist, so the header must be sized before this is called.
void putLe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b.at(at + i) = std::uint8_t(v >> (8 * i));
}

// Header, a few lines of PostScript, then the TIFF preview.
Bytes epsWithPreview(const Bytes& tiff)
{
    const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 17 5\nshowpage\n";
    Bytes b(30, 0);
    b[0] = 0xC5; b[1] = 0xD0; b[2] = 0xD3; b[3] = 0xC6;
    // The PostScript starts right after the 30-byte header and the preview right after the
    // PostScript: 57 bytes of text put the TIFF at offset 87.
    putLe32(b, 4, 30);
    putLe32(b, 8, std::uint32_t(ps.size()));
    putLe32(b, 20, std::uint32_t(30 + ps.size()));
    putLe32(b, 24, std::uint32_t(tiff.size()));
    b[28] = b[29] = 0xFF;
    for (char c : ps)
        b.push_back(std::uint8_t(c));
    for (std::uint8_t c : tiff)
        b.push_back(c);
    return b;
}

TEST(EpsCodec, ReadsTheTiffPreview)
{
    const Bitmap picture = test::makePositional(17, 5);
    const Bytes eps = epsWithPreview(test::encodeToBytes(encodeTiff, picture, 24));
    auto decoded = decodeEps(eps, {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(test::firstDifference(picture, decoded->bitmap), "same");
    EXPECT_EQ(decoded->bitDepth, 24);
}

}  // namespace

// Stands outside the unnamed namespace, so other test sources can link to it. The binary cases
// start from one valid file, so each fails for its own damage.
std::vector<test::BrokenFile> epsBrokenFiles()
{
    const Bytes good = epsWithPreview(test::encodeToBytes(encodeTiff, test::makePositional(4, 4), 24));
    Bytes noPreview = good;
    putLe32(noPreview, 24, 0);
    Bytes pastTheEnd = good;
    // 87 + 0xFFFFFFF0 wraps to 71 in 32 bits, which looks like an end inside the file; a bounds
    // check must not trust that sum.
    putLe32(pastTheEnd, 24, 0xFFFFFFF0u);
    Bytes startInHeader = good;
    putLe32(startInHeader, 20, 4);
    return test::brokenFiles("eps", decodeEps, {
        {"plain PostScript", "", {'%', '!', 'P', 'S'}},
        {"no preview", "", noPreview},
        {"length past the end", "", pastTheEnd},
        {"preview inside the header", "", startInHeader},
        {"cut preview", "", Bytes(good.begin(), good.end() - 10)},
        {"header only", "", Bytes(good.begin(), good.begin() + 30)},
    });
}

}  // namespace vantelo::codecs
