// TIFF reading and writing: round trips over compression and depth, files of
// other layouts written here with libtiff, raw fax streams, and broken files.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using test::firstDifference;
using test::reducedPicture;
using Bytes = std::vector<std::uint8_t>;

Bytes encodeToBytes(const SaveImage& image, const EncodeOptions& options)
{
    return test::encodeToBytes(encodeTiff, image, options);
}

Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeTiff, bytes); }

// A tag of a file, read back with libtiff.
std::uint16_t tagOf(const Bytes& bytes, ttag_t tag)
{
    // libtiff opens files by path, so the bytes go through a temporary file that disappears with
    // dir. The returned 0xFFFF stands for a file that does not open as well as for a tag that is
    // not there, since value starts with it and TIFFGetField leaves it alone on failure.
    test::TempDir dir;
    const std::string path = dir.file("check.tif");
    test::writeFile(path, bytes);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return 0xFFFF;
    // TIFFGetField writes through the pointer in the tag's own type, so this 16-bit variable suits
    // SHORT tags such as compression and photometric. A tag that libtiff hands back as 32 bits,
    // such as the image width, would write past it.
    std::uint16_t value = 0xFFFF;
    TIFFGetField(tif, tag, &value);
    TIFFClose(tif);
    return value;
}

// ---------------------------------------------------------------------------
// Round trips: lossless compressions give back the reduced picture exactly.

enum class Picture { Positional, BlackAndWhite, TwoColours, PositionalAlpha };

// One row of the round-trip table. The depth asked of the encoder and the depth read back can
// differ: 15 and 16 both come back as 24, because the file stores them as plain RGB.
struct Depth {
    int depth;
    Picture picture;
    int reportedDepth;       // what the decoder says of the file
    std::uint16_t photometric;  // what the file says it holds
};

// Starts from the positional picture and repaints each pixel as the picture kind needs. The on/off
// pattern is irregular along both axes: in row 0, x = 0 is on (0), x = 1 and 2 are off (3 and 6),
// and x = 3 is on again (9 % 7 = 2).
Bitmap makePicture(Picture p, int w, int h)
{
    Bitmap b = test::makePositional(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool on = (x * 3 + y * 5) % 7 < 3;
            switch (p) {
            case Picture::BlackAndWhite:
                b.setPixel(x, y, on ? 0xFFFFFFFFu : 0xFF000000u);
                break;
            case Picture::TwoColours:
                b.setPixel(x, y, on ? 0xFFC02040u : 0xFF2060A0u);
                break;

            case Picture::PositionalAlpha:
                // Alpha is x * 15 + y, which must stay below 256 or the shift drops its top bits.
                // At 17x5 the largest is 16 * 15 + 4 = 244. Pixel (0, 0) gets alpha 0 and keeps
                // its colour bits, so the round trip covers a fully transparent pixel too.
                b.setPixel(x, y, (b.pixel(x, y) & 0xFFFFFF) | (std::uint32_t(x * 15 + y) << 24));
                break;
            case Picture::Positional:
                break;
            }
        }
    return b;
}

// One bit appears twice because black and white is stored as min-is-black, while two other colours
// need a palette. 32 bits appears twice so that an opaque picture must also come back as 32 and
// not drop to 24. Each pair of depth and picture has to be unique, as the test names are built
// from it.
const Depth kDepths[] = {
    {1, Picture::BlackAndWhite, 1, PHOTOMETRIC_MINISBLACK},
    {1, Picture::TwoColours, 1, PHOTOMETRIC_PALETTE},
    {4, Picture::Positional, 4, PHOTOMETRIC_PALETTE},
    {8, Picture::Positional, 8, PHOTOMETRIC_PALETTE},
    {15, Picture::Positional, 24, PHOTOMETRIC_RGB},
    {16, Picture::Positional, 24, PHOTOMETRIC_RGB},
    {24, Picture::Positional, 24, PHOTOMETRIC_RGB},
    {32, Picture::PositionalAlpha, 32, PHOTOMETRIC_RGB},
    {32, Picture::Positional, 32, PHOTOMETRIC_RGB},
};

// This array and the next are both indexed by EncodeOptions::tiffCompression, so their order must
// match the encoder's numbering. The lossless tests use 0 to 3; 4 is JPEG and has tests of its
// own.
const char* const kCompressionNames[] = {"none", "lzw", "packbits", "deflate", "jpeg"};
const std::uint16_t kCompressionTags[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS,
                                          COMPRESSION_ADOBE_DEFLATE, COMPRESSION_JPEG};

std::string depthName(const Depth& d)
{
    // Indexed by the Picture value, so it must follow the order of that enum: {1, TwoColours}
    // gives "1bit_two_colours". gtest accepts letters, digits and underscores in these names.
    const char* names[] = {"", "_bw", "_two_colours", "_alpha"};
    return std::to_string(d.depth) + "bit" + names[int(d.picture)];
}

// gtest prints a parameter through this operator when a test fails; without it the struct would
// show up as raw bytes.
std::ostream& operator<<(std::ostream& os, const Depth& d) { return os << depthName(d); }

class TiffRoundTrip : public testing::TestWithParam<std::tuple<int, Depth>> {};

TEST_P(TiffRoundTrip, LosslessGivesBackTheReducedPicture)
{
    const auto& [compression, d] = GetParam();
    // A width of 17 is no multiple of 8, so rows of 1 bit end in a byte with one used bit and rows
    // of 4 bits end in half a byte. Wrong row padding would shift the following rows and show up
    // as a difference.
    const Bitmap src = makePicture(d.picture, 17, 5);
    auto image = SaveImage::prepare(src, d.depth);
    ASSERT_TRUE(image) << image.error().message;
    EncodeOptions options;
    options.tiffCompression = compression;
    const Bytes bytes = encodeToBytes(*image, options);
    // The tags are checked through libtiff, apart from the decoder. A picture that comes back
    // right but was stored uncompressed, or as RGB instead of a palette, still fails here.
    EXPECT_EQ(tagOf(bytes, TIFFTAG_COMPRESSION), kCompressionTags[compression]);
    EXPECT_EQ(tagOf(bytes, TIFFTAG_PHOTOMETRIC), d.photometric);

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, d.reportedDepth);
    // The comparison is with the picture after reduction to the chosen depth, not with src: going
    // down to 4 or 8 bits already changes colours, and that loss is not the file format's doing.
    const Bitmap expected = reducedPicture(*image);
    EXPECT_EQ(maxDifference(expected, back->bitmap), 0) << firstDifference(expected, back->bitmap);
}

// Four compressions times nine depth rows make 36 tests, with names such as
// "lzw_1bit_two_colours".
INSTANTIATE_TEST_SUITE_P(CompressionByDepth, TiffRoundTrip,
                         testing::Combine(testing::Values(0, 1, 2, 3), testing::ValuesIn(kDepths)),
                         [](const auto& info) {
                             return std::string(kCompressionNames[std::get<0>(info.param)]) + "_" +
                                    depthName(std::get<1>(info.param));
                         });

// The mean of all channel differences (alpha included).
double meanDifference(const Bitmap& a, const Bitmap& b)
{
    // Both bitmaps must have the same size, since the loop runs over the pixels of a and indexes b
    // with the same i. Where both alphas are 255 they add nothing to the sum but still count in
    // the divisor, so a shift of 4 in all three colours gives 4 * 3 / 4 = 3.0.
    double sum = 0;
    for (std::size_t i = 0; i < a.pixelCount(); ++i)
        for (int s = 0; s < 32; s += 8)
            sum += std::abs(int((a.data()[i] >> s) & 0xFF) - int((b.data()[i] >> s) & 0xFF));
    return sum / double(a.pixelCount() * 4);
}

// JPEG holds RGB only: every depth comes back as 24 bits, close to the original.
struct JpegCase {
    // The two limits catch different errors. With a maximum of 8 and a mean of 1.0, a colour shift
    // of 2 over the whole picture passes the first but fails the second, as its mean is 2 * 3 / 4
    // = 1.5.
    Depth depth;
    int maxDiff;
    double meanDiff;
};

std::ostream& operator<<(std::ostream& os, const JpegCase& c) { return os << c.depth; }

class TiffJpeg : public testing::TestWithParam<JpegCase> {};

TEST_P(TiffJpeg, ReadsBackCloseToTheReducedPicture)
{
    const Depth& d = GetParam().depth;
    // Apart from the two-colour case the source is a smooth gradient, whatever the Picture value
    // says, because JPEG keeps smooth areas closely and the limits can then be tight.
    Bitmap src = d.picture == Picture::TwoColours ? makePicture(d.picture, 40, 23) : test::makeGradient(40, 23);
    // Alpha runs from 0 to 199 and starts again, so no source pixel is opaque. A decoder result
    // that still carried any of it would differ from the opaque picture expected below.
    if (d.picture == Picture::PositionalAlpha)
        for (std::size_t i = 0; i < src.pixelCount(); ++i)
            src.data()[i] = (src.data()[i] & 0xFFFFFF) | std::uint32_t((i % 200) << 24);
    auto image = SaveImage::prepare(src, d.depth);
    ASSERT_TRUE(image) << image.error().message;
    EncodeOptions options;
    options.tiffCompression = 4;
    options.jpegQuality = 95;
    const Bytes bytes = encodeToBytes(*image, options);
    EXPECT_EQ(tagOf(bytes, TIFFTAG_COMPRESSION), COMPRESSION_JPEG);

    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 24);
    Bitmap expected = reducedPicture(*image);
    for (std::size_t i = 0; i < expected.pixelCount(); ++i)
        expected.data()[i] |= 0xFF000000u;  // alpha does not survive JPEG
    // A negative result would pass both upper limits below without a word, so it is ruled out
    // first. ASSERT also stops the test before meanDifference walks the two bitmaps.
    ASSERT_GE(maxDifference(expected, back->bitmap), 0);
    EXPECT_LE(maxDifference(expected, back->bitmap), GetParam().maxDiff);
    EXPECT_LE(meanDifference(expected, back->bitmap), GetParam().meanDiff);
}

// The two-colour pattern and the dithered 8-bit picture are all fine detail,
// which JPEG smooths most.
INSTANTIATE_TEST_SUITE_P(Depths, TiffJpeg,
                         testing::Values(JpegCase{{1, Picture::TwoColours, 24, 0}, 40, 3.0},
                                         JpegCase{{8, Picture::Positional, 24, 0}, 24, 2.0},
                                         JpegCase{{16, Picture::Positional, 24, 0}, 8, 1.0},
                                         JpegCase{{24, Picture::Positional, 24, 0}, 8, 1.0},
                                         JpegCase{{32, Picture::PositionalAlpha, 24, 0}, 8, 1.0}),
                         [](const auto& info) { return depthName(info.param.depth); });

// Quality 0 must neither make the encoder fail nor ruin the picture: the result has to stay within
// 24 of the source. At 24 bits the source itself serves as the expected picture.
TEST(TiffEncoder, QualityOutsideTheRangeStillWritesJpeg)
{
    const Bitmap src = test::makeGradient(33, 17);
    EncodeOptions options;
    options.tiffCompression = 4;
    options.jpegQuality = 0;
    auto back = decode(encodeToBytes(SaveImage::prepare(src, 24).take(), options));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_LE(maxDifference(src, back->bitmap), 24);
}

TEST(TiffEncoder, LeavesTheStreamOpenAndWritesFromWhereItStands)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const Bitmap src = test::makePositional(17, 5);
    const auto image = SaveImage::prepare(src, 24).take();
    ASSERT_TRUE(encodeTiff(f, image, EncodeOptions{}));
    // libtiff's close left the stream usable.
    EXPECT_EQ(std::fputc('!', f), '!');
    // A character written to a buffered stream can appear to succeed even when the descriptor
    // beneath is closed. The flush forces the real write, so it is the flush that shows the
    // descriptor is still open.
    EXPECT_EQ(std::fflush(f), 0);
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Files of other layouts, written here with libtiff and checked pixel by pixel.

// Writes a TIFF with libtiff: tags set by `setup`, then either rows (filled by
// `row`, one scanline each) or, when tileSize > 0, tiles of that size.
Bytes writeWithLibtiff(int width, int height, const std::function<void(TIFF*)>& setup,
                       const std::function<void(int y, std::uint8_t* row)>& row, int tileSize = 0)
{
    test::TempDir dir;
    const std::string path = dir.file("made.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // gtest's ASSERT macros need a function that returns void, so this records the failure and the
    // next lines return an empty result. TiffLayouts stops on that empty result before decoding.
    EXPECT_NE(tif, nullptr);
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Runs before the buffers are sized, because TIFFScanlineSize depends on the bits and samples
    // that setup sets.
    setup(tif);
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tif)) + 16, 0);
    if (tileSize > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSize);
        // Whole bytes per pixel: 40 RGB pixels take 120 bytes, which gives 3. Tiles therefore suit
        // layouts whose pixels fill whole bytes; at 1 or 4 bits the division would round down to
        // 0.
        const std::size_t pixelBytes = std::size_t(TIFFScanlineSize(tif)) / std::size_t(width);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)), 0);
        for (int ty = 0; ty < height; ty += tileSize)
            for (int tx = 0; tx < width; tx += tileSize) {
                // The buffer is reused, so it is cleared for each tile. At the right and bottom
                // edges part of the tile lies outside the picture, and that part must hold zeros,
                // not pixels of the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(height, ty + tileSize); ++y) {
                    // The row is made again for every tile that crosses it, and line is not
                    // cleared in between. A row callback used with tiles must therefore assign
                    // each byte, not OR bits into it.
                    row(y, line.data());
                    for (int x = tx; x < std::min(width, tx + tileSize); ++x)
                        std::memcpy(&tile[((y - ty) * tileSize + (x - tx)) * pixelBytes], &line[x * pixelBytes],
                                    pixelBytes);
                }
                EXPECT_GE(TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0), 0);
            }
    } else {
        for (int y = 0; y < height; ++y) {
            // The bilevel and 4-bit callbacks OR their bits into the row, so what the previous row
            // left must be wiped first.
            std::fill(line.begin(), line.end(), 0);
            row(y, line.data());
            EXPECT_GE(TIFFWriteScanline(tif, line.data(), std::uint32_t(y), 0), 0);
        }
    }
    // Closing writes the directory, so the file is complete only after this and must not be read
    // earlier.
    TIFFClose(tif);
    return test::readFile(path);
}

// Sets the tags that fix the size of a pixel and the codec. Tags that belong to a codec, such as
// the Group 3 options, are known to libtiff only once the compression is set, so they come after
// this call.
void setSamples(TIFF* tif, int bits, int samples, int photometric, std::uint16_t compression)
{
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
}

void put16(std::uint8_t* p, std::uint32_t v)
{
    // Keeps the low 16 bits of v. The copy through memcpy works at any address, which matters as p
    // points into a plain byte buffer.
    const std::uint16_t s = std::uint16_t(v);
    std::memcpy(p, &s, 2);  // native order, as libtiff expects from the caller
}

std::uint32_t grey(int v) { return argb(255, std::uint32_t(v), std::uint32_t(v), std::uint32_t(v)); }

// A bilevel picture with a diagonal pattern: black where (x + 2y) % 5 == 0.
bool patternBlack(int x, int y) { return (x + 2 * y) % 5 == 0; }

// One file layout: write makes the file, and expected gives the colour at (x, y) of the decoded
// picture, counted from the top left however the file stores its rows. Width and height repeat the
// numbers inside the writer and must change with them.
struct Made {
    const char* name;
    int width;
    int height;
    int depth;
    Bytes (*write)();
    std::uint32_t (*expected)(int x, int y);
};

Bytes writeG4()
{
    return writeWithLibtiff(
        37, 9, [](TIFF* t) { setSamples(t, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4); },
        [](int y, std::uint8_t* row) {
            // The leftmost pixel is the top bit of its byte, and a set bit is black as the file is
            // min-is-white. Pixel (10, 0) is black and sets 0x80 >> 2 = 0x20 in byte 1.
            for (int x = 0; x < 37; ++x)
                if (patternBlack(x, y))
                    row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        });
}
std::uint32_t expectG4(int x, int y) { return patternBlack(x, y) ? grey(0) : grey(255); }

Bytes writeRgb16()
{
    return writeWithLibtiff(
        7, 5, [](TIFF* t) { setSamples(t, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW); },
        [](int y, std::uint8_t* row) {
            // Multiplying by 257 repeats a byte in both halves of the sample: 30 becomes 7710, or
            // 0x1E1E. Taking the high byte and dividing by 257 both give 30 back, so the expected
            // colour does not depend on how the decoder rounds. The factors keep each value at 200
            // or less.
            for (int x = 0; x < 7; ++x) {
                put16(row + 6 * x, std::uint32_t(x * 30) * 257);
                put16(row + 6 * x + 2, std::uint32_t(y * 50) * 257);
                put16(row + 6 * x + 4, std::uint32_t(x + y) * 257);
            }
        });
}
std::uint32_t expectRgb16(int x, int y)
{
    return argb(255, std::uint32_t(x * 30), std::uint32_t(y * 50), std::uint32_t(x + y));
}

// Inks C, M, Y, K of each pixel, and the colours they make.
constexpr std::uint8_t kInks[6][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0},
                                      {0, 0, 0, 255}, {0, 0, 0, 0},   {0, 0, 0, 128}};
// Each colour is 255 minus its ink, then darkened by black: full cyan leaves red at 0, and black
// 128 alone leaves 255 - 128 = 127, or 0x7F, in all three. There is one entry per pixel of the 6x1
// picture, so x must stay below 6.
constexpr std::uint32_t kInkColours[6] = {0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00, 0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F};

Bytes writeCmyk()
{
    return writeWithLibtiff(
        6, 1,
        [](TIFF* t) {
            setSamples(t, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE);
            TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
        },
        [](int, std::uint8_t* row) { std::memcpy(row, kInks, sizeof kInks); });
}
std::uint32_t expectCmyk(int x, int) { return kInkColours[x]; }

// The colours of test::makePositional.
std::uint32_t positional(int x, int y)
{
    // The masks make the values wrap once the picture is wide enough: at x = 39 red is 390 & 0xFF
    // = 134.
    return argb(255, std::uint32_t(x * 10) & 0xFF, std::uint32_t(y * 10) & 0xFF, std::uint32_t((x + y) * 5) & 0xFF);
}

Bytes writeTiled()
{
    // With tiles of 16, a 40x20 picture needs three across and two down. The last column holds 8
    // real pixels per row and the bottom tiles 4 real rows, so the decoder must cut off the
    // padding on both sides.
    return writeWithLibtiff(
        40, 20, [](TIFF* t) { setSamples(t, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE); },
        [](int y, std::uint8_t* row) {
            for (int x = 0; x < 40; ++x) {
                const std::uint32_t p = positional(x, y);
                row[3 * x] = std::uint8_t(redOf(p));
                row[3 * x + 1] = std::uint8_t(greenOf(p));
                row[3 * x + 2] = std::uint8_t(blueOf(p));
            }
        },
        16);
}

// Rows stored bottom first.
Bytes writeBottomUpGrey()
{
    // File row 0 is the bottom of the picture, so it gets the values of picture row 3: its first
    // pixel is 40 * 3 = 120, which the decoder must return at (0, 3). A decoder that ignored the
    // orientation would return it at (0, 0).
    return writeWithLibtiff(
        6, 4,
        [](TIFF* t) {
            setSamples(t, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS);
            TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
        },
        [](int y, std::uint8_t* row) {
            for (int x = 0; x < 6; ++x)
                row[x] = std::uint8_t(40 * (3 - y) + 10 * x);
        });
}
std::uint32_t expectBottomUpGrey(int x, int y) { return grey(40 * y + 10 * x); }

Bytes writeGrey4()
{
    return writeWithLibtiff(
        5, 3, [](TIFF* t) { setSamples(t, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE); },
        [](int y, std::uint8_t* row) {
            // Two pixels share a byte, the left one in the high half. Pixel (3, 1) has the value 8
            // and goes into the low half of byte 1; as 0 means white, it must decode to 255 - 17 *
            // 8 = 119.
            for (int x = 0; x < 5; ++x)
                row[x / 2] |= std::uint8_t(((x + 5 * y) & 15) << (x % 2 ? 0 : 4));
        });
}
std::uint32_t expectGrey4(int x, int y) { return grey(255 - 17 * ((x + 5 * y) & 15)); }

// Premultiplied colour comes back straight.
constexpr std::uint8_t kAssociated[3][4] = {{128, 0, 0, 128}, {0, 0, 0, 0}, {100, 50, 25, 255}};
// Dividing by alpha undoes the multiplication: 128 * 255 / 128 = 255 for the first pixel. Alpha 0
// has nothing to divide by and gives all zeros, and alpha 255 leaves 100, 50, 25 as they are.
constexpr std::uint32_t kStraight[3] = {0x80FF0000, 0x00000000, 0xFF643219};

Bytes writeAssociatedAlpha()
{
    return writeWithLibtiff(
        3, 1,
        [](TIFF* t) {
            setSamples(t, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE);
            // The fourth sample is beyond the three that RGB needs, and this tag tells the reader
            // that the colours are already multiplied by it. The pointer is read during the call,
            // so a local is enough.
            const std::uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        },
        [](int, std::uint8_t* row) { std::memcpy(row, kAssociated, sizeof kAssociated); });
}
std::uint32_t expectAssociatedAlpha(int x, int) { return kStraight[x]; }

Bytes writeGreyAlpha()
{
    return writeWithLibtiff(
        3, 1,
        [](TIFF* t) {
            setSamples(t, 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
            const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        },
        [](int, std::uint8_t* row) {
            const std::uint8_t v[6] = {200, 0, 200, 128, 50, 255};
            std::memcpy(row, v, 6);
        });
}
std::uint32_t expectGreyAlpha(int x, int)
{
    // Unassociated alpha leaves the grey value alone: 200 stays 0xC8 at alpha 0 and at 128. The
    // first pixel shows the difference from premultiplied data, where alpha 0 gives colour 0.
    const std::uint32_t v[3] = {0x00C8C8C8, 0x80C8C8C8, 0xFF323232};
    return v[x];
}

Bytes writeRgba16()
{
    return writeWithLibtiff(
        2, 1,
        [](TIFF* t) {
            setSamples(t, 16, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE);
            const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        },
        [](int, std::uint8_t* row) {
            // Two pixels in the order red, green, blue, alpha, widened to 16 bits by 257. The
            // first has alpha 0 and must still keep 250, 20, 30.
            const std::uint32_t v[8] = {250, 20, 30, 0, 40, 50, 60, 100};
            for (int i = 0; i < 8; ++i)
                put16(row + 2 * i, v[i] * 257);
        });
}
std::uint32_t expectRgba16(int x, int) { return x == 0 ? 0x00FA141E : 0x6428323C; }

const Made kMade[] = {
    {"g4_bilevel", 37, 9, 1, writeG4, expectG4},
    {"rgb_16_bit_lzw", 7, 5, 24, writeRgb16, expectRgb16},
    {"cmyk", 6, 1, 24, writeCmyk, expectCmyk},
    {"tiled_deflate", 40, 20, 24, writeTiled, positional},
    {"grey_bottom_up_packbits", 6, 4, 8, writeBottomUpGrey, expectBottomUpGrey},
    {"grey_4_bit_min_is_white", 5, 3, 4, writeGrey4, expectGrey4},
    {"associated_alpha", 3, 1, 32, writeAssociatedAlpha, expectAssociatedAlpha},
    {"grey_with_alpha", 3, 1, 32, writeGreyAlpha, expectGreyAlpha},
    {"rgba_16_bit", 2, 1, 32, writeRgba16, expectRgba16},
};

std::ostream& operator<<(std::ostream& os, const Made& m) { return os << m.name; }

class TiffLayouts : public testing::TestWithParam<Made> {};

TEST_P(TiffLayouts, DecodesEveryPixel)
{
    const Made& m = GetParam();
    const Bytes bytes = m.write();
    ASSERT_FALSE(bytes.empty());
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    // The size is asserted first because the loops below read by the table's width and height,
    // which on a smaller bitmap would go out of range.
    ASSERT_EQ(back->bitmap.width(), m.width);
    ASSERT_EQ(back->bitmap.height(), m.height);
    EXPECT_EQ(back->bitDepth, m.depth);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            EXPECT_EQ(back->bitmap.pixel(x, y), m.expected(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Written, TiffLayouts, testing::ValuesIn(kMade),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Raw fax: a Group 3 stream with no TIFF header around it.

constexpr int kFaxWidth = 1728;
constexpr int kFaxRows = 12;

// Gives long runs and lone pixels in one picture: bands 97 pixels wide that move with each row,
// plus the pixel at x = 5 * y. In row 1 the first band is white, so x = 5 is a single black pixel
// there.
bool faxBlack(int x, int y) { return (x / 97 + y) % 3 == 0 || x == 5 * y; }

// The coded data of a G3 TIFF written by libtiff: exactly what a raw fax holds.
Bytes rawG3(std::uint32_t t4Options)
{
    test::TempDir dir;
    const std::string path = dir.file("fax.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kFaxWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kFaxRows);
    // Puts all rows in one strip, so that strip 0, read back below, is the whole coded stream.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kFaxRows);
    // Must come before the Group 3 options, which libtiff accepts once the fax codec is chosen.
    setSamples(tif, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, t4Options);
    std::vector<std::uint8_t> line(kFaxWidth / 8);
    for (int y = 0; y < kFaxRows; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < kFaxWidth; ++x)
            if (faxBlack(x, y))
                line[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        TIFFWriteScanline(tif, line.data(), std::uint32_t(y), 0);
    }
    // Closed and opened again for reading, as the strip has to be on disk with its byte count in
    // the directory before it can be fetched.
    TIFFClose(tif);

    tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    if (!tif)
        return {};
    // libtiff hands out a pointer to its own array, which lives until TIFFClose and must not be
    // freed here. If the tag is missing, counts stays null and the result is empty.
    toff_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    Bytes raw(counts ? std::size_t(counts[0]) : 0);
    // Reads the strip as it is stored, without decoding it; decoding is what the test asks of
    // decodeTiff.
    TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()));
    TIFFClose(tif);
    return raw;
}

Bytes bitReversed(Bytes b)
{
    // Works on its own copy of the bytes. Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x16
    // becomes 0x68.
    for (std::uint8_t& v : b) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            r = std::uint8_t(r | (((v >> i) & 1) << (7 - i)));
        v = r;
    }
    return b;
}

struct Fax {
    const char* name;
    Bytes (*make)();
};

// The streams are made when a test calls make, not when this table is set up, so a failed EXPECT
// in rawG3 is reported in the test that needed the stream. The lambdas must stay without captures
// to convert to plain function pointers.
const Fax kFaxes[] = {
    {"one_dimensional", [] { return rawG3(0); }},
    {"one_dimensional_lsb_first", [] { return bitReversed(rawG3(0)); }},
    {"two_dimensional", [] { return rawG3(GROUP3OPT_2DENCODING); }},
};

std::ostream& operator<<(std::ostream& os, const Fax& f) { return os << f.name; }

class RawFax : public testing::TestWithParam<Fax> {};

TEST_P(RawFax, DecodesTheRowsOfTheStream)
{
    const Bytes raw = GetParam().make();
    // Also stops the test when rawG3 returned nothing, before raw[0] is read.
    ASSERT_GT(raw.size(), 20u);
    ASSERT_NE(raw[0], 'I');  // no TIFF header
    auto back = decode(raw);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 1);
    // A bare stream does not state its width, so the decoder has to supply 1728, the standard
    // length of a Group 3 line. The number of rows must come from the coded rows themselves.
    ASSERT_EQ(back->bitmap.width(), kFaxWidth);
    ASSERT_EQ(back->bitmap.height(), kFaxRows);
    int wrong = 0;
    for (int y = 0; y < kFaxRows; ++y)
        for (int x = 0; x < kFaxWidth; ++x)
            if (back->bitmap.pixel(x, y) != (faxBlack(x, y) ? grey(0) : grey(255)) && wrong++ < 5)
                ADD_FAILURE() << "at " << x << "," << y;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, RawFax, testing::ValuesIn(kFaxes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

// A little-endian TIFF: header, the strip data at offset 8, then the directory.
struct Tag {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    // Written as four little-endian bytes, which also suits a SHORT: its two bytes come first in
    // the field and the rest are zero.
    std::uint32_t value;
};

// Writes the tags in the order given, each with a count of 1, so the caller lists them in
// ascending order as TIFF requires. An ifdOffset of 0 or more goes into the header instead of the
// true one, while the directory itself stays right after the strip.
Bytes tinyTiff(const std::vector<Tag>& tags, const Bytes& strip, std::int64_t ifdOffset = -1)
{
    Bytes out = {'I', 'I', 42, 0};
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    // The directory must start at an even offset. A strip of 7 bytes gets one byte of padding and
    // one of 8 gets none; both put the directory at 16.
    const std::uint32_t ifd = std::uint32_t(8 + strip.size() + (strip.size() & 1));
    put(ifdOffset < 0 ? ifd : std::uint32_t(ifdOffset), 4);
    out.insert(out.end(), strip.begin(), strip.end());
    if (strip.size() & 1)
        out.push_back(0);
    put(std::uint32_t(tags.size()), 2);
    for (const Tag& t : tags) {
        put(t.tag, 2);
        put(t.type, 2);
        put(1, 4);
        put(t.value, 4);
    }
    // A next-directory offset of 0 ends the chain.
    put(0, 4);
    return out;
}

// An uncompressed 4x2 grey picture in one strip, with some tags changed.
Bytes tinyGrey(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> changes = {})
{
    // The tags are width, height, bits per sample, compression, photometric, strip offset, samples
    // per pixel, rows per strip and strip byte count. The offset 8 is the end of the header, where
    // tinyTiff puts the strip, and the count of 8 is 4 * 2 pixels of one byte.
    std::vector<Tag> tags = {{256, 4, 4}, {257, 4, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                             {273, 4, 8}, {277, 3, 1}, {278, 4, 2}, {279, 4, 8}};
    // A change replaces the value of a tag already in the list; a tag that is not there is not
    // added.
    for (Tag& t : tags)
        for (const auto& [tag, value] : changes)
            if (t.tag == tag)
                t.value = value;
    return tinyTiff(tags, {0, 10, 20, 30, 40, 50, 60, 70});
}

TEST(TiffDecoder, ReadsTheTinyBaselineFile)
{
    // The broken files below are this one with one thing wrong.
    auto back = decode(tinyGrey());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitDepth, 8);
    EXPECT_EQ(back->bitmap.pixel(3, 1), grey(70));
}

Bytes garbledLzw()
{
    const Bitmap src = test::makePositional(40, 30);
    Bytes b = encodeToBytes(SaveImage::prepare(src, 24).take(), EncodeOptions{});
    // Strips start right after the header; scramble the first one.
    for (std::size_t i = 8; i < 200 && i < b.size(); ++i)
        b[i] = std::uint8_t(i * 37 + 11);
    return b;
}

Bytes noise(std::size_t n)
{
    Bytes b(n);
    std::uint32_t s = 12345;
    for (auto& v : b) {
        // The fixed seed gives the same bytes on every run, and the unsigned product wraps by
        // definition. Bits 16 to 23 are taken because the low bits of such a generator repeat
        // quickly; the lowest just alternates.
        s = s * 1103515245u + 12345u;
        v = std::uint8_t(s >> 16);
    }
    return b;
}

}  // namespace

// Outside the unnamed namespace, so that the broken-file table can link to it.
std::vector<test::BrokenFile> tiffBrokenFiles()
{
    // The many-entries row is big-endian and claims 0x7FFF entries in a 12-byte file. The huge row
    // asks for 2^40 pixels, the allowed one for 256 million, and both have 8 bytes of data.
    // tinyGrey is 130 bytes long, so the cut-short strip starts at 127 and finds 3 of its 8 bytes.
    return test::brokenFiles("tiff", decodeTiff, {
        {"empty", "", {}},
        {"truncated_header", "", {'I', 'I', 42, 0}},
        {"header_without_a_directory", "", {'I', 'I', 42, 0, 8, 0, 0, 0}},
        {"directory_offset_past_the_end", "", tinyTiff({{256, 4, 4}}, {}, 100000)},
        {"directory_claims_many_entries", "", {'M', 'M', 0, 42, 0, 0, 0, 8, 0x7F, 0xFF, 0, 1}},
        {"huge_dimensions", "", tinyGrey({{256, 1u << 20}, {257, 1u << 20}, {278, 1u << 20}})},
        {"allowed_size_without_its_data", "", tinyGrey({{256, 16000}, {257, 16000}, {278, 16000}, {259, 8}})},
        {"width_zero", "", tinyGrey({{256, 0}})},
        {"strip_offset_past_the_end", "", tinyGrey({{273, 1u << 30}})},
        {"strip_data_cut_short", "", tinyGrey({{273, std::uint32_t(tinyGrey().size() - 3)}})},
        {"unknown_photometric", "", tinyGrey({{262, 99}})},
        {"unknown_compression", "", tinyGrey({{259, 12345}})},
        {"lzw_data_garbled", "", garbledLzw()},
        {"neither_tiff_nor_fax", "", noise(3000)},
        {"zeros", "", Bytes(500, 0)},
    });
}

}  // namespace vantelo::codecs
