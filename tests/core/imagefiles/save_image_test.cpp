// Reduction to the bit depth a picture is saved at.
#include <gtest/gtest.h>

#include <set>

#include "imagefiles/save_image.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Alpha is forced to 255 before counting, so pixels that differ only in alpha count as one colour,
// just as the palette test compares rows with alpha forced on.
std::set<std::uint32_t> coloursOf(const Bitmap& b)
{
    std::set<std::uint32_t> s;
    for (std::size_t i = 0; i < b.pixelCount(); ++i)
        s.insert(b.data()[i] | 0xFF000000u);
    return s;
}

TEST(SaveImage, PalettesKeepAPicturesOwnColours)
{
    // The 31x9 picture has 279 pixels, room enough for 256 colours. The {8, 3} case expects a
    // palette as small as the picture's own set of colours, not one filled up to 256.
    for (const auto& [depth, colours] : {std::pair{1, 2}, {4, 16}, {8, 256}, {8, 3}}) {
        const Bitmap b = test::makeFewColours(31, 9, colours);
        auto image = SaveImage::prepare(b, depth);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->palettised());
        EXPECT_EQ(image->palette().size(), coloursOf(b).size()) << depth;
        std::vector<std::uint32_t> row(31);
        for (int y = 0; y < 9; ++y) {
            image->pixelRow(y, row.data());
            for (int x = 0; x < 31; ++x)
                ASSERT_EQ(row[x], b.pixel(x, y) | 0xFF000000u) << depth << " at " << x << "," << y;
        }
    }
}

TEST(SaveImage, TooManyColoursGetAnAdaptivePalette)
{
    const Bitmap b = test::makeGradient(64, 64);
    for (int depth : {1, 4, 8}) {
        auto image = SaveImage::prepare(b, depth);
        ASSERT_TRUE(image);
        // The limits are 2, 16 and 256 entries, and every index must stay below the size actually
        // reported, which may be smaller than the limit.
        EXPECT_LE(image->palette().size(), std::size_t(1) << depth);
        EXPECT_GE(image->palette().size(), 2u);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_LT(image->indexRow(y)[x], image->palette().size());
    }
}

TEST(SaveImage, DirectDepths)
{
    Bitmap b = Bitmap::create(3, 1).take();
    b.setPixel(0, 0, argb(10, 0xFF, 0x87, 0x0F));
    b.setPixel(1, 0, argb(200, 0x00, 0x04, 0x08));
    b.setPixel(2, 0, argb(255, 0x7B, 0xFF, 0x80));
    struct Case {
        int depth;
        std::uint32_t expected[3];
    };
    // Reduced channels are widened again by repeating their top bits. Green 0x87 at depth 15 keeps
    // five bits, 16, and becomes 16 * 8 + 4 = 0x84; at depth 16 it keeps six, 33, and becomes 33 *
    // 4 + 2 = 0x86. Up to depth 24 alpha becomes 255, while 32 and 0 keep it.
    const Case cases[] = {
        {15, {argb(255, 0xFF, 0x84, 0x08), argb(255, 0, 0, 0x08), argb(255, 0x7B, 0xFF, 0x84)}},
        {16, {argb(255, 0xFF, 0x86, 0x08), argb(255, 0, 0x04, 0x08), argb(255, 0x7B, 0xFF, 0x84)}},
        {24, {argb(255, 0xFF, 0x87, 0x0F), argb(255, 0, 0x04, 0x08), argb(255, 0x7B, 0xFF, 0x80)}},
        {32, {argb(10, 0xFF, 0x87, 0x0F), argb(200, 0, 0x04, 0x08), argb(255, 0x7B, 0xFF, 0x80)}},
        {0, {argb(10, 0xFF, 0x87, 0x0F), argb(200, 0, 0x04, 0x08), argb(255, 0x7B, 0xFF, 0x80)}},
    };
    for (const Case& c : cases) {
        auto image = SaveImage::prepare(b, c.depth);
        ASSERT_TRUE(image);
        std::uint32_t row[3];
        image->pixelRow(0, row);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(row[x], c.expected[x]) << "depth " << c.depth << " pixel " << x;
        // Three pixels of four bytes each; byte 0 is red and byte 3 alpha, whatever order the
        // packed pixels use.
        std::uint8_t rgba[12];
        image->rgbaRow(0, rgba);
        EXPECT_EQ(rgba[0], redOf(c.expected[0]));
        EXPECT_EQ(rgba[3], alphaOf(c.expected[0]));
    }
    EXPECT_FALSE(SaveImage::prepare(Bitmap(), 24));
}

}  // namespace
}  // namespace vantelo
