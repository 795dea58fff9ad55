// Loading and saving through the format table: kind detection, the EXIF
// thumbnail path, bit depths, the save rules and what a failed save leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "imagefiles/format_table.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

using test::TempDir;

// A JPEG written with libjpeg; app1 (if any) becomes an APP1 marker.
std::vector<std::uint8_t> writeJpeg(int w, int h, std::uint32_t colour, const std::vector<std::uint8_t>& app1 = {},
                                    bool grey = false)
{
    const auto r = std::uint8_t(redOf(colour)), g = std::uint8_t(greenOf(colour)), b = std::uint8_t(blueOf(colour));
    test::LibjpegPicture picture{w, h, grey ? 1 : 3, grey ? test::uniformSamples(w, h, {r})
                                                          : test::uniformSamples(w, h, {r, g, b}), 95};
    picture.app1 = app1;
    return test::libjpegFile(picture);
}

// An APP1 "Exif" payload whose IFD1 points at an embedded JPEG thumbnail.
std::vector<std::uint8_t> exifWithThumbnail(const std::vector<std::uint8_t>& thumbnail)
{
    std::vector<std::uint8_t> p = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](unsigned v) { p.push_back(std::uint8_t(v)); p.push_back(std::uint8_t(v >> 8)); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    p.insert(p.end(), {'I', 'I', 42, 0});
    u32(8);           // IFD0 at 8
    u16(0);           // IFD0: no entries
    u32(14);          // next: IFD1 at 14
    u16(3);           // IFD1: three entries
    u16(259); u16(3); u32(1); u32(6);                     // Compression = JPEG
    u16(513); u16(4); u32(1); u32(14 + 2 + 36 + 4);        // thumbnail offset
    u16(514); u16(4); u32(1); u32(unsigned(thumbnail.size()));
    u32(0);
    p.insert(p.end(), thumbnail.begin(), thumbnail.end());
    return p;
}

TEST(ImageIo, MagicBytesWinOverTheExtension)
{
    TempDir dir;
    Bitmap src = test::makePositional(7, 3);
    ASSERT_TRUE(writeImageFile(dir.file("a.png"), src, 24, {}));
    std::rename(dir.file("a.png").c_str(), dir.file("x.jpg").c_str());
    auto back = readImageFile(dir.file("x.jpg"));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.width(), 7);
    EXPECT_EQ(maxDifference(src, back->bitmap), 0);
}

TEST(ImageIo, FilesThatCannotBeLoaded)
{
    TempDir dir;
    test::writeFile(dir.file("short.gif"), std::string("GIF89"));
    test::writeFile(dir.file("unknown.xyz"), std::string("this is not a picture at all"));
    test::writeFile(dir.file("text.png"), std::string("\x89PNG\r\n\x1a\nbut nothing after it"));
    test::writeFile(dir.file("empty.jpg"), std::string());
    for (const char* name : {"short.gif", "unknown.xyz", "text.png", "empty.jpg", "missing.png"}) {
        Bitmap target = test::makePositional(2, 2);
        int depth = 99;
        EXPECT_FALSE(LoadImageFile(dir.file(name), target, false, &depth)) << name;
        EXPECT_EQ(depth, 0) << name;
        EXPECT_EQ(target.width(), 2) << name;  // the caller's bitmap is unchanged
    }
}

TEST(ImageIo, ExifThumbnailOnlyWhenAsked)
{
    TempDir dir;
    const auto thumbnail = writeJpeg(16, 12, argb(255, 0, 0, 255));
    test::writeFile(dir.file("camera.jpg"), writeJpeg(320, 240, argb(255, 255, 0, 0), exifWithThumbnail(thumbnail)));

    Bitmap full, small;
    int depth = 0;
    ASSERT_TRUE(LoadImageFile(dir.file("camera.jpg"), full, false, &depth));
    EXPECT_EQ(full.width(), 320);
    EXPECT_EQ(depth, 24);
    ASSERT_TRUE(LoadImageFile(dir.file("camera.jpg"), small, true, &depth));
    EXPECT_EQ(small.width(), 16);
    EXPECT_EQ(small.height(), 12);
    EXPECT_GT(blueOf(small.pixel(8, 6)), 200u);  // the thumbnail's own colour, no exchange

    // No thumbnail in the file: the flag falls back to the full picture.
    test::writeFile(dir.file("plain.jpg"), writeJpeg(64, 48, argb(255, 0, 255, 0)));
    ASSERT_TRUE(LoadImageFile(dir.file("plain.jpg"), small, true, &depth));
    EXPECT_EQ(small.width(), 64);
}

TEST(ImageIo, SourceBitDepths)
{
    TempDir dir;
    test::writeFile(dir.file("grey.jpg"), writeJpeg(9, 9, 0, {}, true));
    test::writeFile(dir.file("colour.jpg"), writeJpeg(9, 9, argb(255, 10, 20, 30)));
    ASSERT_TRUE(writeImageFile(dir.file("two.png"), test::makeFewColours(9, 9, 2), 1, {}));
    ASSERT_TRUE(writeImageFile(dir.file("sixteen.png"), test::makeFewColours(9, 9, 16), 4, {}));
    ASSERT_TRUE(writeImageFile(dir.file("many.png"), test::makeFewColours(9, 9, 40), 8, {}));
    ASSERT_TRUE(writeImageFile(dir.file("alpha.png"), test::makePositional(9, 9, 128), 32, {}));
    ASSERT_TRUE(writeImageFile(dir.file("rgb.png"), test::makePositional(9, 9), 24, {}));
    const std::pair<const char*, int> cases[] = {{"grey.jpg", 8},  {"colour.jpg", 24}, {"two.png", 1},
                                                 {"sixteen.png", 4}, {"many.png", 8}, {"alpha.png", 32},
                                                 {"rgb.png", 24}};
    for (const auto& [name, expected] : cases) {
        auto back = readImageFile(dir.file(name));
        ASSERT_TRUE(back) << name << ": " << back.error().message;
        EXPECT_EQ(back->bitDepth, expected) << name;
    }
}

TEST(ImageIo, EightBitsReducesForPngButNotBeforeTheGifWriter)
{
    TempDir dir;
    const Bitmap gradient = test::makeGradient(40, 30);  // far more than 256 colours
    ASSERT_TRUE(writeImageFile(dir.file("g.png"), gradient, 8, {}));
    const auto png = test::readFile(dir.file("g.png"));
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], 3);  // IHDR colour type: palette

    // The GIF writer reduces by its own code: saving with depth 8 or with 32
    // gives the same file.
    ASSERT_TRUE(writeImageFile(dir.file("a.gif"), gradient, 8, {}));
    ASSERT_TRUE(writeImageFile(dir.file("b.gif"), gradient, 32, {}));
    EXPECT_EQ(test::readFile(dir.file("a.gif")), test::readFile(dir.file("b.gif")));
}

TEST(ImageIo, EquivalentCodecArguments)
{
    TempDir dir;
    const Bitmap picture = test::makeGradient(24, 16);
    // GifCode reduction "None" saves like Windows 256 colours.
    ASSERT_TRUE(writeImageFile(dir.file("none.gif"), picture, 32, test::withGifCode(0x0001)));
    ASSERT_TRUE(writeImageFile(dir.file("w256.gif"), picture, 32, test::withGifCode(0x0201)));
    EXPECT_EQ(test::readFile(dir.file("none.gif")), test::readFile(dir.file("w256.gif")));

    // JPEG 2000 quality outside 1..100 is quality 80, and the file is JP2 whatever its name.
    EncodeOptions q0, q80;
    q0.j2kQuality = 0;
    q80.j2kQuality = 80;
    ASSERT_TRUE(writeImageFile(dir.file("q0.j2k"), picture, 24, q0));
    ASSERT_TRUE(writeImageFile(dir.file("q80.j2k"), picture, 24, q80));
    const auto bytes = test::readFile(dir.file("q0.j2k"));
    EXPECT_EQ(bytes, test::readFile(dir.file("q80.j2k")));
    const std::uint8_t jp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_TRUE(std::equal(jp2, jp2 + 8, bytes.begin()));
}

TEST(ImageIo, UnwritableKindsAndFailedSavesLeaveNothing)
{
    TempDir dir;
    const Bitmap picture = test::makePositional(5, 5);
    for (const char* name : {"a.ico", "a.fax", "a.txt", "noext"})
        EXPECT_FALSE(writeImageFile(dir.file(name), picture, 24, {})) << name;
    EXPECT_FALSE(writeImageFile(dir.file("missing/a.png"), picture, 24, {}));
    EXPECT_FALSE(writeImageFile(dir.file("empty.png"), Bitmap(), 24, {}));
    // An encoder that gives up half way (GIF cannot hold 70000 columns).
    Bitmap wide = Bitmap::filled(70000, 1, 0xFF102030).take();
    EXPECT_FALSE(writeImageFile(dir.file("wide.gif"), wide, 32, {}));
    EXPECT_TRUE(test::listFolder(dir.path()).empty());
}

TEST(ImageIo, ReplaceOnlyWhenAllowed)
{
    TempDir dir;
    test::writeFile(dir.file("a.png"), std::string("keep me"));
    const Bitmap picture = test::makePositional(5, 5);
    EXPECT_FALSE(writeImageFile(dir.file("a.png"), picture, 24, {}, false));
    EXPECT_EQ(test::readFile(dir.file("a.png")).size(), 7u);
    EXPECT_TRUE(writeImageFile(dir.file("a.png"), picture, 24, {}, true));
    EXPECT_TRUE(readImageFile(dir.file("a.png")));
    EXPECT_EQ(test::listFolder(dir.path()).size(), 1u);
}

TEST(ImageIo, PixelLimitRefusesBeforeDecoding)
{
    TempDir dir;
    ASSERT_TRUE(writeImageFile(dir.file("big.png"), test::makeGradient(300, 200), 24, {}));
    test::writeFile(dir.file("big.jpg"), writeJpeg(300, 200, 0xFF808080));
    LoadOptions options;
    options.limits.maxPixels = 300 * 200 - 1;
    EXPECT_FALSE(readImageFile(dir.file("big.png"), options));
    EXPECT_FALSE(readImageFile(dir.file("big.jpg"), options));
    options.limits.maxPixels = 300 * 200;
    EXPECT_TRUE(readImageFile(dir.file("big.png"), options));
}

// Large files are read with ordinary reads, never mapped: a mapped file that
// shrinks while it is decoded would end the process with SIGBUS.
TEST(ImageIo, LargeFilesAreReadWhole)
{
    TempDir dir;
    // Noise does not compress: the PNG is larger than the whole-read limit.
    Bitmap noise = Bitmap::create(2000, 1500).take();
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < noise.pixelCount(); ++i) {
        state = state * 1103515245u + 12345u;
        noise.data()[i] = 0xFF000000u | (state >> 8);
    }
    EncodeOptions stored;
    stored.pngLevel = 0;
    ASSERT_TRUE(writeImageFile(dir.file("noise.png"), noise, 24, stored));
    ASSERT_GT(test::readFile(dir.file("noise.png")).size(), 8'200'000u);
    auto back = readImageFile(dir.file("noise.png"));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(maxDifference(noise, back->bitmap), 0);
}

// Only regular files are read: a FIFO would block the open (and a reader)
// forever, a folder has no bytes. Each is a failed file at once.
TEST(ImageIo, OnlyRegularFilesAreRead)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    ::mkdir(dir.file("folder.png").c_str(), 0700);
    for (const char* name : {"pipe.png", "folder.png"}) {
        auto picture = readImageFile(dir.file(name));
        ASSERT_FALSE(picture) << name;
        EXPECT_EQ(picture.error().kind, ErrorKind::Io) << name;
        EXPECT_EQ(picture.error().message, "not a regular file") << name;
        EXPECT_FALSE(readWholeFile(dir.file(name), 1 << 20)) << name;
    }
}

// The temporary name does not grow with the result's: a result name of 255
// bytes, the most a file name may have, is written and nothing is left behind.
TEST(ImageIo, LongestResultNamesAreWritten)
{
    TempDir dir;
    for (std::size_t length : {248u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const Status saved = writeImageFile(dir.file(name), test::makePositional(3, 2), 24, {}, false);
        ASSERT_TRUE(saved) << length << ": " << saved.error().message;
    }
    EXPECT_EQ(test::listFolder(dir.path()).size(), 2u);
}

TEST(ImageIo, WholeFilesStopAtTheirLimit)
{
    TempDir dir;
    test::writeFile(dir.file("ten"), std::string("0123456789"));
    auto whole = readWholeFile(dir.file("ten"), 10);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->size(), 10u);
    EXPECT_FALSE(readWholeFile(dir.file("ten"), 9));
    auto missing = readWholeFile(dir.file("none"), 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::Io);
}

}  // namespace
}  // namespace vantelo
