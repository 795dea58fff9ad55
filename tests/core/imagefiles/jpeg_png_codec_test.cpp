// The JPEG and PNG codecs on files written by the libraries themselves: colour
// spaces, bit depths and layouts we do not write, scaled decoding, broken files.
#include <gtest/gtest.h>

#include <png.h>
#include <algorithm>
#include <cstdio>
#include <span>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/vanteloImaging.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo {
namespace {

std::vector<std::uint8_t> encodeToMemory(EncodeFn encode, const Bitmap& bitmap, int depth, EncodeOptions options = {})
{
    return test::encodeToBytes(encode, bitmap, depth, options);
}

TEST(JpegCodec, AdobeCmykReadsAsRgb)
{
    // Adobe CMYK is stored inverted: 255 - ink. Pure red = no cyan, full magenta and yellow.
    const auto file = test::libjpegFile({16, 8, 4, test::uniformSamples(16, 8, {255, 0, 0, 255}), 100});
    auto decoded = codecs::decodeJpeg(file, {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    const std::uint32_t p = decoded->bitmap.pixel(8, 4);
    EXPECT_GT(redOf(p), 240u);
    EXPECT_LT(greenOf(p), 15u);
    EXPECT_LT(blueOf(p), 15u);
    EXPECT_EQ(alphaOf(p), 255u);
}

TEST(JpegCodec, ScaledDecodeStillCoversTheWantedSize)
{
    const auto file = encodeToMemory(codecs::encodeJpeg, test::makeGradient(400, 300), 24);
    const struct {
        int wantW, wantH, width;
    } cases[] = {{0, 0, 400}, {200, 150, 200}, {199, 100, 200}, {50, 37, 50}, {10, 10, 50}, {201, 10, 400}};
    for (const auto& c : cases) {
        DecodeContext context;
        context.wantWidth = c.wantW;
        context.wantHeight = c.wantH;
        auto decoded = codecs::decodeJpeg(file, context);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->bitmap.width(), c.width) << c.wantW << "x" << c.wantH;
    }
}

TEST(JpegCodec, FrameHeaderReadWithoutDecoding)
{
    const auto colour = encodeToMemory(codecs::encodeJpeg, test::makeGradient(37, 21), 24);
    auto header = codecs::readJpegFrameHeader(colour);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 37);
    EXPECT_EQ(header->height, 21);
    EXPECT_EQ(header->components, 3);
    EXPECT_FALSE(header->progressive);

    // Fill bytes before a marker are skipped.
    std::vector<std::uint8_t> padded(colour.begin(), colour.begin() + 2);
    padded.insert(padded.end(), {0xFF, 0xFF});
    padded.insert(padded.end(), colour.begin() + 2, colour.end());
    header = codecs::readJpegFrameHeader(padded);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 37);

    // Not a JPEG, cut before the frame header, or a zero marker length: nothing.
    EXPECT_FALSE(codecs::readJpegFrameHeader(std::span(colour).subspan(1)));
    EXPECT_FALSE(codecs::readJpegFrameHeader(std::span(colour).first(4)));
    std::vector<std::uint8_t> broken = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xC0};
    EXPECT_FALSE(codecs::readJpegFrameHeader(broken));
}

TEST(JpegCodec, GreyPalettesAreWrittenAsGreyJpegs)
{
    Bitmap grey = Bitmap::create(16, 4).take();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            grey.setPixel(x, y, argb(255, x * 16, x * 16, x * 16));
    const auto file = encodeToMemory(codecs::encodeJpeg, grey, 8);
    auto decoded = codecs::decodeJpeg(file, {});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bitDepth, 8);
    EXPECT_LE(maxDifference(grey, decoded->bitmap), 6);
}

TEST(JpegCodec, ScanCutInTheMiddleGivesAPicture)
{
    const auto good = encodeToMemory(codecs::encodeJpeg, test::makePositional(256, 256), 24);
    // A file cut in the middle of its scan still gives a picture (the rest grey).
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    auto partial = codecs::decodeJpeg(cut, {});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->bitmap.width(), 256);
    EXPECT_EQ(partial->bitmap.pixel(255, 255), 0xFF808080u);
}

// A progressive JPEG whose last scan is repeated: a few kilobytes that would
// make the decoder pass over the whole picture once per copy.
TEST(JpegCodec, EndlessScansAreRefused)
{
    test::LibjpegPicture grey{64, 64, 3, test::uniformSamples(64, 64, {0x80, 0x80, 0x80})};
    grey.progressive = true;
    const std::vector<std::uint8_t> file = test::libjpegFile(grey);
    ASSERT_TRUE(codecs::decodeJpeg(file, {}));

    std::size_t lastScan = 0;
    for (std::size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA)
            lastScan = i;
    const std::vector<std::uint8_t> scan(file.begin() + std::ptrdiff_t(lastScan), file.end() - 2);
    std::vector<std::uint8_t> bomb(file.begin(), file.end() - 2);
    for (int k = 0; k < 600; ++k)
        bomb.insert(bomb.end(), scan.begin(), scan.end());
    bomb.push_back(0xFF);
    bomb.push_back(0xD9);
    auto decoded = codecs::decodeJpeg(bomb, {});
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message.find("scans"), std::string::npos) << decoded.error().message;
}

// The decoder may give back the memory of the file bytes it has passed, and
// the bytes it gives back read as zeros afterwards: a decoder that looked back
// at them (for the picture or its metadata) would go wrong here.
TEST(JpegCodec, GivesBackOnlyWhatItHasRead)
{
    // Big enough that a file on disk is read into pages of its own.
    const int w = 2000, h = 1600;
    std::vector<std::uint8_t> noise(std::size_t(w) * h * 3);
    std::uint32_t state = 12345;
    for (auto& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = std::uint8_t(state >> 24);
    }
    const std::vector<std::uint8_t> icc(3000, 0x5A);
    // A small picture behind 1.1 MB of segments the decoder skips, so that
    // skips run across the pieces the file is handed over in. The segments
    // hold end-of-image markers: a skip that lands wrong ends the file.
    test::LibjpegPicture small{64, 48, 3, test::uniformSamples(64, 48, {0x40, 0x40, 0x40})};
    small.icc = icc;
    std::vector<std::uint8_t> padded = test::libjpegFile(small);
    for (int k = 0; k < 17; ++k) {
        std::vector<std::uint8_t> segment = {0xFF, 0xEF, 0xFF, 0xFF};
        while (segment.size() < 2 + 0xFFFF)
            segment.push_back(segment.size() % 2 ? 0xD9 : 0xFF);
        padded.insert(padded.begin() + 2, segment.begin(), segment.end());
    }
    test::LibjpegPicture big{w, h, 3, noise, 100, true};
    big.icc = icc;
    test::LibjpegPicture bigProgressive = big;
    bigProgressive.progressive = true;
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::size_t cutTo;  // a length that cuts the picture's data
        bool onDisk;
    } cases[] = {{"baseline", test::libjpegFile(big), 6 << 20, true},
                 {"progressive", test::libjpegFile(bigProgressive), 6 << 20, true},
                 {"skips across pieces", padded, padded.size() - 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& file = c.file;
        for (const std::size_t length : {file.size(), c.cutTo}) {
            const std::span<const std::uint8_t> whole(file.data(), length);
            const auto plain = codecs::decodeJpeg(whole, {});
            ASSERT_TRUE(plain) << plain.error().message;
            std::vector<std::uint8_t> copy(whole.begin(), whole.end());
            std::vector<std::size_t> offsets;
            DecodeContext context;
            context.releaseBefore = [&](std::size_t offset) {
                offsets.push_back(offset);
                std::fill_n(copy.begin(), std::min(offset, copy.size()), 0);
            };
            const auto released = codecs::decodeJpeg(copy, context);
            ASSERT_TRUE(released) << released.error().message;
            EXPECT_EQ(test::firstDifference(plain->bitmap, released->bitmap), "same");
            EXPECT_EQ(released->metadata.icc, icc);
            EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
            // By the end most of the file has gone back.
            ASSERT_FALSE(offsets.empty());
            EXPECT_GE(offsets.back(), length / 2);
            EXPECT_LE(offsets.back(), length);
        }
        if (!c.onDisk)
            continue;
        // From a file on disk the bytes sit in pages that really go back.
        ASSERT_GT(file.size(), std::size_t(8) << 20);
        test::TempDir dir;
        test::writeFile(dir.file("noise.jpg"), file);
        const auto read = readImageFile(dir.file("noise.jpg"));
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(test::firstDifference(codecs::decodeJpeg(file, {})->bitmap, read->bitmap), "same");
        EXPECT_EQ(read->metadata.icc, icc);
    }
}

// A PNG written by libpng with the given layout, pixels from a generator.
std::vector<std::uint8_t> libpngFile(int w, int h, int bits, int colourType, bool interlace,
                                     const std::vector<std::uint8_t>& rows, int rowBytes,
                                     const std::vector<png_color>& palette = {},
                                     const std::vector<png_byte>& trns = {})
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&data, &size);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bits, colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!trns.empty())
        png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y)
        pointers.push_back(const_cast<png_bytep>(rows.data()) + std::size_t(y) * rowBytes);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::vector<std::uint8_t> out(data, data + size);
    std::free(data);
    return out;
}

TEST(PngCodec, LayoutsWeDoNotWrite)
{
    const int w = 5, h = 3;
    // 16-bit RGB, interlaced: the high bytes carry the picture.
    std::vector<std::uint8_t> rgb16(std::size_t(w) * h * 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb16[(std::size_t(y) * w + x) * 6];
            p[0] = std::uint8_t(x * 50); p[1] = p[0];
            p[2] = std::uint8_t(y * 100); p[3] = p[2];
            p[4] = 7; p[5] = 7;
        }
    auto d16 = codecs::decodePng(libpngFile(w, h, 16, PNG_COLOR_TYPE_RGB, true, rgb16, w * 6), {});
    ASSERT_TRUE(d16) << d16.error().message;
    EXPECT_EQ(d16->bitDepth, 24);
    EXPECT_EQ(d16->bitmap.pixel(3, 2), argb(255, 150, 200, 7));

    // Grey with alpha.
    std::vector<std::uint8_t> ga(std::size_t(w) * h * 2);
    for (std::size_t i = 0; i < ga.size(); i += 2) {
        ga[i] = 90;
        ga[i + 1] = std::uint8_t(i * 10);
    }
    auto dga = codecs::decodePng(libpngFile(w, h, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, ga, w * 2), {});
    ASSERT_TRUE(dga);
    EXPECT_EQ(dga->bitDepth, 32);
    EXPECT_EQ(dga->bitmap.pixel(1, 0), argb(20, 90, 90, 90));

    // 2-bit palette with a transparent entry.
    std::vector<std::uint8_t> pal(std::size_t(h) * 2, 0b00011011);  // indices 0 1 2 3 per byte
    auto dp = codecs::decodePng(libpngFile(w, h, 2, PNG_COLOR_TYPE_PALETTE, false, pal, 2,
                                           {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}, {255, 0}),
                                {});
    ASSERT_TRUE(dp);
    EXPECT_EQ(dp->bitDepth, 32);
    EXPECT_EQ(dp->bitmap.pixel(0, 0), argb(255, 255, 0, 0));
    EXPECT_EQ(alphaOf(dp->bitmap.pixel(1, 0)), 0u);
    EXPECT_EQ(dp->bitmap.pixel(3, 1), argb(255, 9, 9, 9));
}

TEST(PngCodec, TransparentColourOfAPalettisedPicture)
{
    Bitmap b = test::makeFewColours(9, 4, 5);
    b.transparent = true;
    b.transparentColour = b.pixel(0, 0) & 0xFFFFFF;
    const auto file = encodeToMemory(codecs::encodePng, b, 8);
    auto decoded = codecs::decodePng(file, {});
    ASSERT_TRUE(decoded);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool clear = (b.pixel(x, y) & 0xFFFFFF) == b.transparentColour;
            EXPECT_EQ(alphaOf(decoded->bitmap.pixel(x, y)), clear ? 0u : 255u) << x << "," << y;
        }
}

}  // namespace

namespace codecs {

std::vector<test::BrokenFile> jpegBrokenFiles()
{
    const auto good = encodeToMemory(encodeJpeg, test::makePositional(256, 256), 24);
    // A frame header that claims 65500 x 65500.
    std::vector<std::uint8_t> huge = good;
    for (std::size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFF; huge[i + 6] = 0xDC; huge[i + 7] = 0xFF; huge[i + 8] = 0xDC;
            break;
        }
    return test::brokenFiles("jpeg", decodeJpeg, {
        {"only the SOI marker", "", {0xFF, 0xD8, 0xFF}},
        {"header cut before the frame", "", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
        {"not a JPEG", "", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"65500 x 65500 frame", "", huge},
    });
}

std::vector<test::BrokenFile> pngBrokenFiles()
{
    const auto good = encodeToMemory(encodePng, test::makeGradient(40, 20), 24);
    std::vector<std::uint8_t> badCrc = good;
    badCrc[40] ^= 0x55;
    std::vector<std::uint8_t> huge = good;
    huge[16] = 0x7F;  // width 0x7F000028
    std::vector<std::uint8_t> zeroWidth = good;
    zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
    return test::brokenFiles("png", decodePng, {
        {"truncated", "", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() - 30))},
        {"damaged data", "", badCrc},
        {"huge width", "", huge},
        {"zero width", "", zeroWidth},
        {"signature only", "", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
    });
}

}  // namespace codecs
}  // namespace vantelo
