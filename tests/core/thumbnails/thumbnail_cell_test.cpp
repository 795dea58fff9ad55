// Thumbnail cells, the path hash and the image-file test.
#include "thumbnails/thumbnail_cell.h"

#include <gtest/gtest.h>

#include "test_images.h"

namespace vantelo {
namespace {

// Checks the pieces that turn a picture path into a thumbnail: the hash of the path, the lookup of
// its extension, the scaled size, and the finished cell with its alpha blending. The tests share
// no state and can run in any order. Most walk a table of inputs with expected results and name
// the failing input in the message. The cell tests build small bitmaps in memory, pass them to
// makeThumbnailCell and read single pixels back.
TEST(PathHash, IsTheElfHash)
{
    // Each step shifts the hash left four bits and adds the next byte: 0x61, then 0x610 + 0x62 =
    // 0x672, then 0x6720 + 0x63 = 0x6783.
    EXPECT_EQ(PathHash("abc"), 0x6783u);
    EXPECT_EQ(PathHash(""), 0u);
    // The top four bits are always folded away.
    const std::string longPath = "/home/someone/Pictures/2026/holiday/IMG_0001.JPG";
    EXPECT_LT(PathHash(longPath), 0x10000000u);
    EXPECT_NE(PathHash(longPath), PathHash("/home/someone/Pictures/2026/holiday/IMG_0002.JPG"));
    // Bytes count as unsigned: a UTF-8 name hashes its bytes 0x80 and above.
    EXPECT_EQ(PathHash("\xea"), 0xEAu);
}

TEST(IsImageFile, LooksTheExtensionUpInTheList)
{
    const std::string list = ".bmp;.jpg;.jpe;.jpeg;";
    // An extension must equal a whole list entry, so ".jp" and ".b" fail although longer entries
    // begin with them. Case is ignored, and a dot in a folder name does not count as an extension.
    const std::pair<const char*, bool> cases[] = {
        {"/p/a.jpg", true},  {"/p/A.JPG", true},   {"/p/a.jpeg", true}, {"/p/a.jpe", true},
        {"/p/a.jp", false},  {"/p/a.png", false},  {"/p/noext", false}, {"", false},
        {"/p.d/noext", false}, {"/p/a.bmp", true}, {"/p/a.", false},    {"/p/a.b", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(IsImageFile(path, list), expected) << path;
    EXPECT_TRUE(IsImageFile("x.jpeg", ".bmp;.jpeg"));  // the last one needs no ";"
}

TEST(FitBitmap, SizesFollowTheRatioRule)
{
    struct Case {
        int w, h, cellW, cellH;
        PictureSize expected;
    };
    // The longer side relative to the cell fills it and the other is rounded: 200 * 94 / 300 =
    // 62.67 gives 63. A side never drops to zero, so 1000x1 keeps a height of 1.
    const Case cases[] = {
        {300, 200, 94, 94, {94, 63}}, {200, 300, 94, 94, {63, 94}}, {94, 94, 94, 94, {94, 94}},
        {95, 94, 94, 94, {94, 93}},   {188, 188, 94, 94, {94, 94}}, {1000, 1, 94, 94, {94, 1}},
        {4000, 3000, 128, 96, {128, 96}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitBitmapSize(c.w, c.h, c.cellW, c.cellH), c.expected) << c.w << "x" << c.h;
}

TEST(ThumbnailCell, FitsLargePicturesAndCentresSmallOnes)
{
    constexpr std::uint32_t kBack = 0x404040, kPicture = 0xFFC08020;
    struct Case {
        int w, h;
        int x, y, innerW, innerH;
    };
    // Offsets are half the spare space, rounded down: a height of 63 leaves 31 rows, so the
    // picture starts at row 15.
    const Case cases[] = {{300, 200, 0, 15, 94, 63}, {50, 40, 22, 27, 50, 40}, {94, 94, 0, 0, 94, 94},
                          {95, 94, 0, 0, 94, 93}, {10, 300, 45, 0, 3, 94}};
    for (const Case& c : cases) {
        const Bitmap picture = Bitmap::filled(c.w, c.h, kPicture).take();
        auto cell = makeThumbnailCell(picture, 94, 94, kBack);
        ASSERT_TRUE(cell);
        ASSERT_EQ(cell->width(), 94);
        ASSERT_EQ(cell->height(), 94);
        for (int y = 0; y < 94; ++y)
            for (int x = 0; x < 94; ++x) {
                const bool inside = x >= c.x && x < c.x + c.innerW && y >= c.y && y < c.y + c.innerH;
                ASSERT_EQ(cell->pixel(x, y), inside ? kPicture : opaqueColour(kBack))
                    << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
    EXPECT_FALSE(makeThumbnailCell(Bitmap(), 94, 94, kBack));
}

TEST(ThumbnailCell, AlphaBlendsWithTheBackground)
{
    // Alpha 255 covers, 0 leaves the background, the rest mixes, rounded.
    struct Case {
        std::uint32_t pixel, expected;
    };
    // At alpha 128 the red channel is (255 * 128 + 32 * 127 + 127) / 255 = 144; the added 127 does
    // the rounding.
    const Case cases[] = {
        {0xFFC08020u, 0xFFC08020u},
        {0x00C08020u, 0xFF204060u},
        {0x80FF0000u, argb(255, (255 * 128 + 0x20 * 127 + 127) / 255, (0x40 * 127 + 127) / 255,
                           (0x60 * 127 + 127) / 255)},
        {0x01FFFFFFu, argb(255, 0x20 + 1, 0x40 + 1, 0x60 + 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blendOver(c.pixel, 0xFF204060u), c.expected) << std::hex << c.pixel;
        const Bitmap picture = Bitmap::filled(2, 2, c.pixel).take();
        auto cell = makeThumbnailCell(picture, 4, 4, 0x204060);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->pixel(1, 1), c.expected) << std::hex << c.pixel;
        EXPECT_EQ(cell->pixel(0, 0), 0xFF204060u);
    }
    // Over a half-transparent pixel the result is more opaque than either.
    EXPECT_EQ(alphaOf(blendOver(0x80000000u, 0x80FFFFFFu)), 128u + (128u * 127 + 127) / 255);
}

TEST(ThumbnailCell, TransparentColourShowsTheBackground)
{
    // As a GIF with a transparent colour loads: its transparent pixels have
    // that colour and alpha 0; an opaque pixel of the same colour stays.
    Bitmap picture = test::makePositional(4, 4);
    picture.transparent = true;
    picture.transparentColour = picture.pixel(1, 2) & 0xFFFFFF;
    // The stored colour has no alpha bits, so this pixel becomes fully transparent.
    picture.setPixel(1, 2, picture.transparentColour);
    picture.setPixel(3, 3, opaqueColour(picture.transparentColour));
    auto cell = makeThumbnailCell(picture, 8, 8, 0x123456);
    ASSERT_TRUE(cell);
    // A 4x4 picture in an 8x8 cell starts at (2, 2), hence the added 2.
    EXPECT_EQ(cell->pixel(2 + 1, 2 + 2), opaqueColour(0x123456));
    EXPECT_EQ(cell->pixel(2 + 2, 2 + 2), picture.pixel(2, 2));
    EXPECT_EQ(cell->pixel(2 + 3, 2 + 3), opaqueColour(picture.transparentColour));
}

}  // namespace
}  // namespace vantelo
