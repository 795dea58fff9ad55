// Icon reading: files from other tools, hand-made bitmaps of every depth with
// their AND masks, the choice among several images, and broken files.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeIco, bytes); }

// Writes the low byte first and drops anything above 16 bits: 0x0102 becomes 02 01. put32 builds
// on it, low half first.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v);
    put16(b, v >> 16);
}

// Every decoded icon is transparent, with the bottom-left pixel's colour.
void expectIconMarks(const Bitmap& b)
{
    EXPECT_TRUE(b.transparent);
    // Rows count from the top, so height - 1 is the bottom one. The alpha byte is masked off
    // because transparentColour holds only 0xRRGGBB.
    EXPECT_EQ(b.transparentColour, b.pixel(0, b.height() - 1) & 0xFFFFFF);
}

// ---------------------------------------------------------------------------
// Files written by ImageMagick and Pillow (tests/fixtures/ico/README.txt),
// compared with that tool's own PNG of the image chosen.

struct IcoFixture {
    const char* name;  // <name>.ico and <name>.ref.png
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& os, const IcoFixture& f) { return os << f.name; }

class IcoFixtures : public testing::TestWithParam<IcoFixture> {};

// The reference PNG is adjusted before the comparison, since a PNG can keep a colour under alpha 0
// while a decoded icon holds plain 0 there. The expected bit depth is 32 whatever depth the icon
// was stored in.
TEST_P(IcoFixtures, MatchesTheReference)
{
    const IcoFixture& f = GetParam();
    const Bytes bytes = test::fixtureBytes(std::string("ico/") + f.name + ".ico");
    // An empty result is treated as a missing file, so that an absent fixture is reported as such
    // and not as a decoder failure.
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.name;
    auto reference = decodePng(test::fixtureBytes(std::string("ico/") + f.name + ".ref.png"), {});
    ASSERT_TRUE(reference) << reference.error().message;
    // Fully transparent pixels are stored as 0 whatever colour the file had.
    Bitmap& expected = reference->bitmap;
    for (std::size_t i = 0; i < expected.pixelCount(); ++i)
        if (alphaOf(expected.data()[i]) == 0)
            expected.data()[i] = 0;

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 32);
    ASSERT_EQ(back->bitmap.width(), f.width);
    ASSERT_EQ(back->bitmap.height(), f.height);
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << test::firstDifference(expected, back->bitmap);
    expectIconMarks(back->bitmap);
}

// The last argument names each case after its fixture. GoogleTest accepts only letters, digits and
// underscores in such names and needs them unique, which limits how fixtures can be named.
INSTANTIATE_TEST_SUITE_P(OtherTools, IcoFixtures,
                         testing::Values(IcoFixture{"pal1_magick", 7, 5}, IcoFixture{"pal4_magick", 7, 5},
                                         IcoFixture{"pal8_magick", 7, 5}, IcoFixture{"argb32_magick", 7, 5},
                                         IcoFixture{"mask4_magick", 16, 16}, IcoFixture{"two_dibs_magick", 16, 16},
                                         IcoFixture{"two_pngs_pillow", 16, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the mask against its known formula instead of the reference PNG, so a mistake shared by
// both files would still show.
TEST(IcoFixtures, AndMaskOfAPalettisedIconIsTransparent)
{
    // The 16x16 source is transparent where (x + y) % 5 == 0.
    auto back = decode(test::fixtureBytes("ico/mask4_magick.ico"));
    ASSERT_TRUE(back) << back.error().message;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(alphaOf(back->bitmap.pixel(x, y)), (x + y) % 5 ? 255u : 0u) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Icons built here.

// A device-independent bitmap of an icon: header with the doubled height,
// palette, colour rows bottom-up, AND mask rows bottom-up. value(x, y) is a
// palette index, 0xRRGGBB or 0xAARRGGBB by depth; masked(x, y) sets the AND bit.
// biClrUsed is the palette's size unless given.
Bytes dib(int w, int h, int bits, const std::vector<std::uint32_t>& palette,
          const std::function<std::uint32_t(int, int)>& value, const std::function<bool(int, int)>& masked,
          std::uint32_t clrUsed = 0)
{
    // The fields up to the palette make up the 40-byte header, and the broken-file cases patch
    // them by offset: width at 4, height at 8, bit count at 14, compression at 16. Adding or
    // reordering a field here would shift those patches onto the wrong bytes.
    Bytes d;
    put32(d, 40);
    put32(d, std::uint32_t(w));
    put32(d, std::uint32_t(2 * h));
    put16(d, 1);
    put16(d, std::uint32_t(bits));
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    // A clrUsed of 0 stands for "not given" and falls back to the palette's size, so 0 can reach
    // the file only with an empty palette.
    put32(d, clrUsed ? clrUsed : std::uint32_t(palette.size()));
    put32(d, 0);
    // Written low byte first, 0xRRGGBB becomes blue, green, red and a zero byte, the order of a
    // bitmap's palette entries.
    for (std::uint32_t c : palette)
        put32(d, c & 0xFFFFFF);
    // Rounds a row up to whole 4-byte units. For 17 pixels of 24 bits: 408 bits, (408 + 31) / 32 =
    // 13 units, 52 bytes.
    const std::size_t stride = (std::size_t(w) * bits + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = value(x, y);
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * bits;
                // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 shifts
                // by 4 and x = 1 by 0. The value is ORed in unmasked, so it must fit in the given
                // number of bits or it would spill into its neighbour.
                row[bit / 8] |= std::uint8_t(v << (8 - bits - bit % 8));
            } else {
                // Low byte first gives blue, green, red and, at 32 bits, alpha; at 24 bits the top
                // byte of the value is dropped.
                for (int k = 0; k < bits / 8; ++k)
                    row[std::size_t(x) * (bits / 8) + k] = std::uint8_t(v >> (8 * k));
            }
        }
        d.insert(d.end(), row.begin(), row.end());
    }
    // The mask always has one bit per pixel whatever the colour depth, so it needs a stride of its
    // own: 4 bytes for up to 32 pixels, 8 from 33 on.
    const std::size_t maskStride = (std::size_t(w) + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        // Bits run from the left, highest first: x = 9 sets 0x40 in the second byte. Padding bits
        // stay 0.
        Bytes row(maskStride, 0);
        for (int x = 0; x < w; ++x)
            if (masked(x, y))
                row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        d.insert(d.end(), row.begin(), row.end());
    }
    return d;
}

// An icon directory with one entry per image; the directory's own size and
// depth fields are left 0 (the decoder reads the images' headers).
Bytes icoFile(const std::vector<Bytes>& images)
{
    Bytes f;
    put16(f, 0);
    put16(f, 1);
    put16(f, std::uint32_t(images.size()));
    // Images follow the 6-byte header and the 16-byte entries without gaps, in the order given.
    // With two images the first starts at 6 + 32 = 38, and each later offset adds the size of the
    // image before it.
    std::size_t offset = 6 + 16 * images.size();
    for (const Bytes& image : images) {
        // Four single-byte fields in one write, width and height first; zeros here mean a decoder
        // cannot take an image's size from the directory.
        put32(f, 0);
        put16(f, 1);
        put16(f, 0);
        put32(f, std::uint32_t(image.size()));
        put32(f, std::uint32_t(offset));
        offset += image.size();
    }
    for (const Bytes& image : images)
        f.insert(f.end(), image.begin(), image.end());
    return f;
}

// Pixels coded by position (red = x * 10, green = y * 10, blue = 77).
std::uint32_t positional(int x, int y) { return std::uint32_t((x * 10) << 16 | (y * 10) << 8 | 77); }
// The mask for icons without transparent pixels.
bool none(int, int) { return false; }

TEST(IcoDecoder, TwentyFourBitsWithTheAndMaskSet)
{
    // 17x5: the mask's rows are padded to 4 bytes, the colour rows to 52.
    auto masked = [](int x, int y) { return x == y || x == 16; };
    // Column 16 is the first bit of the third mask byte, so masking it checks that the decoder
    // reads past the first 16 pixels of a mask row.
    auto back = decode(icoFile({dib(17, 5, 24, {}, positional, masked)}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), masked(x, y) ? 0u : 0xFF000000u | positional(x, y))
                << x << "," << y;
    expectIconMarks(back->bitmap);
    // The bottom-left pixel (0, 4) is not masked, so its colour survives: green 40 and blue 77, or
    // 0x00284D.
    EXPECT_EQ(back->bitmap.transparentColour, positional(0, 4));
}

TEST(IcoDecoder, TransparentColourIsThatOfTheBottomLeftPixel)
{
    // The mask covers just the bottom-left pixel, so it is stored as 0 and the transparent colour
    // becomes 0 too, not the 0x000A4D the file has there.
    auto back = decode(icoFile({dib(3, 2, 24, {}, positional, [](int x, int y) { return x == 0 && y == 1; })}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_TRUE(back->bitmap.transparent);
    EXPECT_EQ(back->bitmap.transparentColour, 0u);
}

TEST(IcoDecoder, ThirtyTwoBitsKeepTheirAlphaAndIgnoreTheMask)
{
    // Alpha 0 in the top-left pixel (its colour is dropped), 128 elsewhere on
    // row 0, 255 below; the AND mask claims everything is transparent.
    auto value = [](int x, int y) {
        const std::uint32_t a = y > 0 ? 255 : x == 0 ? 0 : 128;
        return (a << 24) | positional(x, y);
    };
    auto back = decode(icoFile({dib(4, 3, 32, {}, value, [](int, int) { return true; })}));
    ASSERT_TRUE(back) << back.error().message;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), x == 0 && y == 0 ? 0u : value(x, y)) << x << "," << y;
    expectIconMarks(back->bitmap);
}

TEST(IcoDecoder, ThirtyTwoBitsWithoutAlphaUseTheMask)
{
    auto masked = [](int x, int y) { return (x + y) % 3 == 0; };
    // positional() leaves the top byte 0, so every pixel of the 32-bit image has alpha 0. Taken
    // literally the icon would be invisible; the mask decides instead, and unmasked pixels become
    // opaque. One nonzero alpha, as in the test above, turns that off.
    auto back = decode(icoFile({dib(5, 4, 32, {}, positional, masked)}));
    ASSERT_TRUE(back) << back.error().message;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), masked(x, y) ? 0u : 0xFF000000u | positional(x, y))
                << x << "," << y;
}

TEST(IcoDecoder, PalettisedDepthsAndShortPalettes)
{
    // 8 bits with a 3-entry palette (biClrUsed): index 200 has no entry and is black.
    const std::vector<std::uint32_t> pal = {0x102030, 0x405060, 0x708090};
    auto index = [](int x, int y) { return std::uint32_t(y == 1 && x == 2 ? 200 : (x + y) % 3); };
    // The short palette also moves the pixel data: it starts 12 bytes after the header, not the
    // 1024 that 256 entries would take. Index 200 must neither fail the file nor read pixel bytes
    // as a colour.
    auto back = decode(icoFile({dib(3, 2, 8, pal, index, none, 3)}));
    ASSERT_TRUE(back) << back.error().message;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), y == 1 && x == 2 ? 0xFF000000u : 0xFF000000u | pal[(x + y) % 3])
                << x << "," << y;

    // 4 bits, 9 wide: the nibbles of a row and its padding.
    std::vector<std::uint32_t> pal16;
    for (std::uint32_t i = 0; i < 16; ++i)
        pal16.push_back(i * 0x0F0F0F);
    auto nibble = [](int x, int y) { return std::uint32_t((x + 3 * y) % 16); };
    // Nine nibbles are 36 bits, padded to 8 bytes. The last pixel sits alone in the high half of
    // the fifth byte, so a decoder that assumes an even width would go wrong there.
    auto four = decode(icoFile({dib(9, 3, 4, pal16, nibble, none)}));
    ASSERT_TRUE(four) << four.error().message;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(four->bitmap.pixel(x, y), 0xFF000000u | pal16[nibble(x, y)]) << x << "," << y;
}

TEST(IcoDecoder, ChoosesTheLargestImageThenTheDeepest)
{
    // Each candidate has its own colour; the 16x16 ones tie on area.
    auto solid = [](std::uint32_t c) { return [c](int, int) { return c; }; };
    // The deepest image has the smallest area, 64, so it would win only if depth were compared
    // before area.
    const Bytes small32 = dib(8, 8, 32, {}, solid(0xFF111111), none);
    const Bytes large1 = dib(16, 16, 1, {0x222222, 0x333333}, solid(1), none);
    const Bytes large24 = dib(16, 16, 24, {}, solid(0x444444), none);
    const Bytes large8 = dib(16, 16, 8, {0x555555}, solid(0), none);
    // Widest of all, but its area is half of the 256 that the square ones have, so choosing by
    // width alone would pick it wrongly.
    const Bytes wide4 = dib(32, 4, 4, {0x666666}, solid(0), none);  // area 128

    // Two orders, with the expected image third and then first, show that the position in the
    // directory does not decide.
    for (const auto& order : std::vector<std::vector<Bytes>>{{small32, large1, large24, large8, wide4},
                                                             {large24, wide4, large8, small32, large1}}) {
        auto back = decode(icoFile(order));
        ASSERT_TRUE(back) << back.error().message;
        ASSERT_EQ(back->bitmap.width(), 16);
        EXPECT_EQ(back->bitmap.pixel(5, 5), 0xFF444444u);
    }
    // A 1-bit image with area 256 beats a 32-bit one with area 64. Its pixels all use index 1,
    // hence 0x333333.
    auto areaWins = decode(icoFile({small32, large1}));
    ASSERT_TRUE(areaWins) << areaWins.error().message;
    EXPECT_EQ(areaWins->bitmap.pixel(0, 0), 0xFF333333u);
}

TEST(IcoDecoder, PngImagesGoThroughThePngDecoder)
{
    // A 16x16 PNG picture from the fixtures next to an 8x8 bitmap.
    const Bytes png = test::fixtureBytes("ico/two_pngs_pillow.ref.png");
    ASSERT_FALSE(png.empty());
    auto back = decode(icoFile({dib(8, 8, 24, {}, positional, none), png}));
    ASSERT_TRUE(back) << back.error().message;
    // A width of 16 proves the PNG was chosen over the 8x8 bitmap. The directory gives no sizes,
    // so the decoder must have read them from the PNG's own header.
    EXPECT_EQ(back->bitmap.width(), 16);
    EXPECT_EQ(back->bitDepth, 32);
    expectIconMarks(back->bitmap);
}

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

Bytes withField(Bytes b, std::size_t at, std::uint32_t v)
{
    // Replaces four bytes, low byte first, in a copy of the file, so calls can be nested to change
    // several fields. The offset needs at least four bytes after it, as no bounds are checked.
    for (int k = 0; k < 4; ++k)
        b[at + k] = std::uint8_t(v >> (8 * k));
    return b;
}

TEST(IcoBroken, EveryTruncationOfAValidFileFails)
{
    const Bytes whole = test::fixtureBytes("ico/two_dibs_magick.ico");
    ASSERT_FALSE(whole.empty());
    // Tries every length from 0 to one byte short of the whole, so cuts fall in the header, the
    // entries and the image data alike.
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(decode(Bytes(whole.begin(), whole.begin() + n))) << n << " bytes";
}

}  // namespace

// Defined after the unnamed namespace closes, so that other test files can link to it; the
// builders it uses stay private to this one.
std::vector<test::BrokenFile> icoBrokenFiles()
{
    // The image takes 104 bytes: 40 of header, 4 rows of 12 for colour and 4 rows of 4 for the
    // mask. With the 22 bytes before it the valid file has 126, and the cuts and offsets below are
    // chosen against these sizes.
    const Bytes image = dib(4, 4, 24, {}, positional, none);
    const Bytes valid = icoFile({image});
    constexpr std::size_t kDib = 6 + 16;  // where the one image starts
    Bytes cursor = valid;
    cursor[2] = 2;
    Bytes noImages = {0, 0, 1, 0, 0, 0};
    // The stored height is the doubled one, 8 in the valid file; 7 cannot be split into equal
    // colour and mask halves.
    Bytes oddHeight = withField(valid, kDib + 8, 7);
    Bytes headerSize12 = withField(valid, kDib, 12);
    Bytes rle = withField(valid, kDib + 16, 1);
    Bytes bits16 = valid;
    bits16[kDib + 14] = 16;
    // The signature and the chunk length are right and only the chunk type differs, so the failure
    // has to come from the check for IHDR.
    Bytes pngNoHeader = icoFile({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'D', 'A', 'T'}});
    Bytes pngBroken = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    put32(pngBroken, 0x10000000);  // big-endian 16 wide
    put32(pngBroken, 0x10000000);
    // Completes the header with bit depth 8, colour type 6, three zero fields and four checksum
    // bytes, but no image data follows. The size can be read, so the file gets as far as the PNG
    // decoder and fails there.
    pngBroken.insert(pngBroken.end(), {8, 6, 0, 0, 0, 1, 2, 3, 4});
    // The height is even, so it passes the doubling check and the size limit is what must reject
    // it.
    Bytes hugeDib = withField(withField(valid, kDib + 4, 0x7FFFFFFF), kDib + 8, 0x7FFFFFFE);
    // The stored height 32000 means 16000 rows. At 48000 bytes each, the colour data alone would
    // need 768,000,000 bytes, far more than the file has.
    Bytes manyDib = withField(withField(valid, kDib + 4, 16000), kDib + 8, 32000);
    // In the directory entry, which starts at 6, the size is at + 8 and the offset at + 12. A size
    // or offset one too large passes the end of the file by one byte or more. Offset 0xFFFFFFF0
    // plus 104 wraps to 88 in 32 bits, which would look as if it lay inside the file, so the sum
    // needs a wider type. Cutting the image to 60 bytes leaves 20 of its 48 colour bytes, and an
    // image size of 30 ends inside the 40-byte header.
    return test::brokenFiles("ico", decodeIco, {
        {"empty file", "truncated", {}},
        {"cursor directory", "directory type 2", cursor},
        {"no images", "no image", noImages},
        {"directory cut short", "directory truncated", Bytes(valid.begin(), valid.begin() + 20)},
        {"offset past the end", "outside the file", withField(valid, 6 + 12, std::uint32_t(valid.size() + 1))},
        {"size past the end", "outside the file", withField(valid, 6 + 8, std::uint32_t(image.size() + 1))},
        {"offset near 4 GB", "outside the file", withField(valid, 6 + 12, 0xFFFFFFF0)},
        {"size 0", "outside the file", withField(valid, 6 + 8, 0)},
        {"bitmap header cut short", "header truncated", withField(valid, 6 + 8, 30)},
        {"bitmap header size 12", "header size 12", headerSize12},
        {"odd height", "not twice", oddHeight},
        {"negative height", "not twice", withField(valid, kDib + 8, std::uint32_t(-8))},
        {"width 0", "width 0", withField(valid, kDib + 4, 0)},
        {"negative width", "width -4", withField(valid, kDib + 4, std::uint32_t(-4))},
        {"16 bits per pixel", "16 bits", bits16},
        {"run-length compressed", "compression 1", rle},
        {"AND mask cut short", "truncated", icoFile({Bytes(image.begin(), image.end() - 1)})},
        {"colour bits cut short", "truncated", icoFile({Bytes(image.begin(), image.begin() + 60)})},
        {"huge bitmap", "out of range", hugeDib},
        {"16000x16000 in a few bytes", "truncated", manyDib},
        {"PNG without IHDR", "PNG without its header", pngNoHeader},
        {"PNG that does not decode", "icon image", icoFile({pngBroken})},
    });
}

std::vector<test::OverLimit> icoOverLimit()
{
    // The icon itself is valid and complete, so its size is the only ground for refusing it: 20 *
    // 20 = 400 pixels.
    return {{"ico", "dib_20x20", decodeIco, icoFile({dib(20, 20, 24, {}, positional, none)}), 400, "20x20"}};
}

}  // namespace vantelo::codecs
