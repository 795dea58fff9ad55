// Autodesk Animator CEL/PIC stills: both layouts pixel by pixel, the hand-made
// fixtures, and broken files.
#include <gtest/gtest.h>

#include <algorithm>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low byte first, so 0x9119 goes in as 0x19, 0x91. Bits above the sixteenth are
// dropped by the casts.
void put16(Bytes& b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Low half first, which together with put16 gives a little-endian 32-bit value.
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Index of the pixel (x, y): differs for every pixel of a 17 x 5 picture.
std::uint8_t indexAt(int x, int y) { return std::uint8_t(x * 13 + y * 37 + 1); }

// Animator: 32-byte header, 6-bit palette with entry i = (i % 64, 63 - i % 64, i / 4).
Bytes animatorFile(int width, int height)
{
    Bytes b;
    put16(b, 0x9119);
    put16(b, unsigned(width));
    put16(b, unsigned(height));
    put16(b, 3);  // x, y: placement only
    put16(b, 4);
    b.push_back(8);
    b.push_back(0);
    put32(b, std::uint32_t(width * height));
    // Fills the header with zeros to exactly 32 bytes. That puts the palette at offset 32 and the
    // pixels at 800, offsets the palette test and the truncation rows count on.
    b.resize(32, 0);
    for (int i = 0; i < 256; ++i) {
        b.push_back(std::uint8_t(i % 64));
        b.push_back(std::uint8_t(63 - i % 64));
        b.push_back(std::uint8_t(i / 4));
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.push_back(indexAt(x, y));
    return b;
}
// Scales 0..63 to 0..255, rounding to the nearest: 63 gives 16096 / 63 = 255 and 1 gives 286 / 63
// = 4.
std::uint32_t sixBit(int v) { return std::uint32_t((v * 255 + 31) / 63); }
// Must follow the palette formula in animatorFile. Index 1 is stored as (1, 62, 0) and expected as
// (4, 251, 0).
std::uint32_t animatorColour(int i) { return argb(255, sixBit(i % 64), sixBit(63 - i % 64), sixBit(i / 4)); }

// Animator Pro: 64-byte header, an unknown block, a colour map with entry
// i = (i, 255 - i, i ^ 0x5A), the pixels.
Bytes proFile(int width, int height, bool withColourMap = true)
{
    Bytes b;
    put32(b, 0);  // patched below
    put16(b, 0x9500);
    put16(b, unsigned(width));
    put16(b, unsigned(height));
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    b.push_back(8);
    b.resize(64, 0);
    // A block's size counts its own six header bytes: 4 for the size, 2 for the type, and here 4
    // of payload. The block starts at offset 64, so the colour map follows at 74, where a
    // broken-file row patches its size.
    put32(b, 10);  // a block of a type this reader skips
    put16(b, 7);
    put32(b, 0xDEADBEEF);
    if (withColourMap) {
        put32(b, 6 + 2 + 768);
        put16(b, 0);
        put16(b, 0);  // version
        for (int i = 0; i < 256; ++i) {
            b.push_back(std::uint8_t(i));
            b.push_back(std::uint8_t(255 - i));
            b.push_back(std::uint8_t(i ^ 0x5A));
        }
    }
    put32(b, std::uint32_t(6 + width * height));
    put16(b, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.push_back(indexAt(x, y));
    // The total is known only once every block is in, so the first four bytes are filled last, low
    // byte first. A 17 x 5 file with a colour map has 941 bytes, stored as AD 03 00 00.
    const std::uint32_t size = std::uint32_t(b.size());
    for (int i = 0; i < 4; ++i)
        b[std::size_t(i)] = std::uint8_t(size >> (8 * i));
    return b;
}
std::uint32_t proColour(int i) { return argb(255, std::uint32_t(i), std::uint32_t(255 - i), std::uint32_t(i ^ 0x5A)); }
std::uint32_t grey(int i) { return argb(255, std::uint32_t(i), std::uint32_t(i), std::uint32_t(i)); }

// Decodes the file and compares each pixel with the colour its index should map to. The size is
// asserted before the loop so that no pixel outside the decoded bitmap is asked for. A failed
// ASSERT leaves only this helper; the calling test goes on with its next statement.
void expectPicture(const Bytes& file, int width, int height, std::uint32_t (*colour)(int))
{
    auto decoded = decodeCel(file, {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitDepth, 8);
    ASSERT_EQ(decoded->bitmap.width(), width);
    ASSERT_EQ(decoded->bitmap.height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(decoded->bitmap.pixel(x, y), colour(indexAt(x, y))) << x << "," << y;
}

TEST(CelCodec, AnimatorPictureWithSixBitPalette)
{
    expectPicture(animatorFile(17, 5), 17, 5, animatorColour);
    expectPicture(animatorFile(1, 1), 1, 1, animatorColour);
}

TEST(CelCodec, AnimatorPaletteScalesToFullRangeAndClampsOutOfRangeValues)
{
    Bytes b = animatorFile(3, 1);
    b[32 + 3 * 1] = 63, b[32 + 3 * 1 + 1] = 0, b[32 + 3 * 1 + 2] = 200;  // 200 counts as 63
    // Points every pixel, from offset 800 on, at the entry patched above; pixel (2, 0) would
    // otherwise hold index 27.
    std::fill(b.begin() + 32 + 768, b.end(), std::uint8_t(1));
    auto decoded = decodeCel(b, {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitmap.pixel(2, 0), argb(255, 255, 0, 255));
}

TEST(CelCodec, AnimatorProPictureWithColourMap)
{
    expectPicture(proFile(17, 5), 17, 5, proColour);
}

// With no colour map in the file, index i is expected as the grey (i, i, i).
TEST(CelCodec, AnimatorProPictureWithoutColourMapIsGrey)
{
    expectPicture(proFile(17, 5, false), 17, 5, grey);
}

TEST(CelCodec, HandMadeFixturesDecode)
{
    // Made by make_fixtures.py with the same pixel and palette codes as here.
    const Bytes animator = test::fixtureBytes("cel/animator_17x5.cel");
    ASSERT_FALSE(animator.empty());
    expectPicture(animator, 17, 5, animatorColour);
    const Bytes pro = test::fixtureBytes("cel/animator_pro_17x5.pic");
    ASSERT_FALSE(pro.empty());
    expectPicture(pro, 17, 5, proColour);
}

// Takes the file by value, so one base file can serve many rows. It overwrites without growing:
// the offset plus the number of values must stay within the buffer.
Bytes patched(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> values)
{
    std::copy(values.begin(), values.end(), b.begin() + std::ptrdiff_t(at));
    return b;
}

}  // namespace

// Defined outside the unnamed namespace because broken_files_test.cpp links to it. Each row
// damages one thing in a file that otherwise decodes, apart from the first three, which are not
// built from a valid picture.
std::vector<test::BrokenFile> celBrokenFiles()
{
    using test::truncated;
    const Bytes a = animatorFile(17, 5);
    const Bytes p = proFile(17, 5);
    // Counts back from the end, so the pixel block has to stay the last one in proFile: 941 - 85 -
    // 6 = 850. Cutting there removes the whole block, and cutting three bytes later leaves part of
    // its size field.
    const std::size_t proPixels = p.size() - 17 * 5 - 6;  // the pixel block's header
    return test::brokenFiles("cel", decodeCel, {
        {"empty", "", {}},
        {"unknown magic", "", Bytes(900, 0x42)},
        {"flic cel", "", patched(Bytes(900, 0), 4, {0x12, 0xAF})},
        {"animator header cut", "", truncated(a, 20)},
        {"animator palette cut", "", truncated(a, 32 + 500)},
        {"animator pixels cut", "", truncated(a, a.size() - 1)},
        {"animator zero width", "", patched(a, 2, {0, 0})},
        {"animator zero height", "", patched(a, 4, {0, 0})},
        {"animator huge size", "", patched(a, 2, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"animator size larger than its data", "", patched(a, 2, {200, 0})},
        {"animator 4 bits", "", patched(a, 10, {4})},
        {"animator compressed", "", patched(a, 11, {1})},
        {"pro header cut", "", truncated(p, 40)},
        {"pro pixels cut", "", truncated(p, p.size() - 1)},
        {"pro pixel block header cut", "", truncated(p, proPixels + 3)},
        {"pro no pixel block", "", truncated(p, proPixels)},
        {"pro huge size", "", patched(p, 6, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"pro size larger than its data", "", patched(p, 6, {200, 0})},
        {"pro zero width", "", patched(p, 6, {0, 0})},
        {"pro mask depth", "", patched(p, 18, {1})},
        {"pro block size too small", "", patched(p, 64, {5, 0, 0, 0})},
        {"pro block size past the end", "", patched(p, 64, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"pro pixel block shorter than picture", "", patched(p, proPixels, {6 + 17 * 5 - 1, 0, 0, 0})},
        {"pro colour map cut", "", patched(p, 74, {100, 0, 0, 0})},
    });
}

// The pixel count is the exact limit: the shared test expects a refusal at 84 pixels and a
// successful read at 85.
std::vector<test::OverLimit> celOverLimit()
{
    return {{"cel", "animator_17x5", decodeCel, animatorFile(17, 5), 17 * 5, ""},
            {"cel", "animator_pro_17x5", decodeCel, proFile(17, 5), 17 * 5, ""}};
}

}  // namespace vantelo::codecs
