// The PNG writer's files read back exactly by libpng (our reader) and by other
// programs' PNG readers: ImageMagick, vips and Pillow. Pictures large enough to
// be compressed in several stripes are joined into one valid stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/png_deflate.h"
#include "imagefiles/save_image.h"
#include "test_images.h"

namespace vantelo {
namespace {

struct PngCase {
    const char* name;
    int width;
    int height;
    // The rgb555_15bits row also passes 15 here.
    int depth;   // the save step's depth: 1, 4, 8 palette (8 grey when grey), 16, 24, 32
    bool grey;   // grey pixels (an 8-bit save becomes a grey PNG)
    int level;
};

std::ostream& operator<<(std::ostream& os, const PngCase& c)
{
    // GoogleTest prints a parameter through this operator, so a failure shows the case's name
    // instead of the raw bytes of the struct.
    return os << c.name;
}

// Smooth regions, hard edges and noise, so that every row filter wins somewhere;
// 32-bit pictures get varying alpha.
Bitmap pngPicture(const PngCase& c)
{
    Bitmap b = Bitmap::create(c.width, c.height).take();
    // The fixed seed makes the picture the same in each run, so a reported pixel difference can be
    // reproduced.
    std::uint32_t noise = 12345;
    // The palette pictures must not need more colours than the depth can hold: 2 for one bit, 16
    // for four bits, and 200 stays below the 256 of an 8-bit palette.
    const int colours = c.depth == 1 ? 2 : c.depth == 4 ? 16 : 200;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The noise, 0 to 15, comes from the upper half of the number because the low bits of
            // such a generator repeat after a few steps.
            const std::uint32_t n = (noise >> 16) & 15;
            std::uint32_t r = std::uint32_t(x * 3 + y) & 255, g = std::uint32_t(y * 2) & 255,
                          bl = ((x / 17 + y / 13) & 1) ? 200 : std::uint32_t(x ^ y) & 255;
            if (c.depth <= 8 && !c.grey) {
                // n / 8 is 0 or 1, so the noise moves a pixel by at most one palette index, and
                // the remainder keeps k below the number of colours. The factors on the next line
                // are odd, so different k give different bytes.
                const std::uint32_t k = (std::uint32_t(x / 5 + y / 3) + n / 8) % std::uint32_t(colours);
                r = k * 37 & 255, g = k * 91 & 255, bl = k * 13 & 255;
            } else {
                r = (r + n) & 255;
            }
            // This has to follow the noise added to red, so that the three channels stay equal and
            // the picture is truly grey.
            if (c.grey)
                g = bl = r;
            const std::uint32_t a = c.depth == 32 ? (std::uint32_t(x + 2 * y) * 7 + n) & 255 : 255;
            b.setPixel(x, y, (a << 24) | (r << 16) | (g << 8) | bl);
        }
    return b;
}

bool haveTool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// ImageMagick 6 by its own name first: a plain `convert` may be a wrapper.
std::string imageMagick()
{
    for (const char* name : {"convert-im6.q16", "convert-im6", "convert"})
        if (haveTool(name))
            return name;
    return {};
}

// A Python with Pillow: the first python3 on the path may be a private one without it.
std::string pillowPython()
{
    for (const char* name : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(name) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0)
            return name;
    return {};
}

// The file's pixels as R, G, B, A bytes, read by an outside program; empty
// when the program is missing or fails.
std::vector<std::uint8_t> readWith(const std::string& tool, const std::string& png, const std::string& raw)
{
    // The result has three forms: an empty vector for a missing program, one zero byte for a
    // program that failed, and the pixels otherwise. The caller reports the first as not
    // installed, while the second shows up as a wrong size.
    std::string command;
    if (tool == "imagemagick") {
        const std::string im = imageMagick();
        if (im.empty())
            return {};
        // Asking for eight bits and RGBA makes the output uniform, so palette, grey and RGB files
        // can be compared with the same expected bytes.
        command = im + " '" + png + "' -depth 8 RGBA:'" + raw + "'";
    } else if (tool == "vips") {
        if (!haveTool("vips"))
            return {};
        // Bands as stored (1 grey .. 4 RGBA), the count first.
        command = "vips rawsave '" + png + "' '" + raw + "' && vipsheader -f bands '" + png + "' > '" + raw + ".bands'";
    } else {
        const std::string python = pillowPython();
        if (python.empty())
            return {};
        command = python + " -c 'import sys; from PIL import Image; "
                  "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" +
                  png + "' '" + raw + "'";
    }
    if (std::system((command + " 2>/dev/null").c_str()) != 0)
        return {{}};  // a single zero byte: read, but failed
    std::vector<std::uint8_t> bytes = test::readFile(raw);
    if (tool == "vips") {
        std::ifstream in(raw + ".bands");
        int bands = 0;
        in >> bands;
        // If the number cannot be read, bands is 0 and stops here, before it is used as a divisor
        // and as the loop's step.
        if (bands < 1 || bands > 4)
            return {{}};
        std::vector<std::uint8_t> rgba;
        rgba.reserve(bytes.size() / std::size_t(bands) * 4);
        // The condition asks for a complete pixel, so leftover bytes at the end are not read; they
        // show up as a size difference later.
        for (std::size_t i = 0; i + std::size_t(bands) <= bytes.size(); i += std::size_t(bands)) {
            const std::uint8_t* p = &bytes[i];
            const bool colour = bands >= 3;
            // Grey is repeated into all three colours, and alpha is 255 unless the file stores
            // one. Two bands 90, 40 become 90, 90, 90, 40, and three bands 1, 2, 3 become 1, 2, 3,
            // 255.
            rgba.insert(rgba.end(), {p[0], colour ? p[1] : p[0], colour ? p[2] : p[0],
                                     bands == 2 ? p[1] : bands == 4 ? p[3] : std::uint8_t(255)});
        }
        bytes = std::move(rgba);
    }
    return bytes;
}

std::vector<std::uint8_t> rgbaBytes(const Bitmap& b)
{
    std::vector<std::uint8_t> out;
    out.reserve(b.pixelCount() * 4);
    for (std::size_t i = 0; i < b.pixelCount(); ++i) {
        // A pixel is one number with alpha in the top byte, then red, green and blue: 0x80102030
        // gives the bytes 10, 20, 30, 80 in hexadecimal.
        const std::uint32_t p = b.data()[i];
        out.insert(out.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), std::uint8_t(p >> 24)});
    }
    return out;
}

std::string firstByteDifference(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual,
                                int width)
{
    // The sizes are compared first, because the loop below indexes both vectors by the expected
    // length.
    if (expected.size() != actual.size())
        return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i]) {
            // Four bytes make a pixel: at width 37, byte 1000 belongs to pixel 250, which is
            // column 28 of row 6, channel 0.
            std::ostringstream s;
            s << "pixel " << (i / 4) % std::size_t(width) << "," << (i / 4) / std::size_t(width) << " channel "
              << i % 4 << ": expected " << int(expected[i]) << " got " << int(actual[i]);
            return s.str();
        }
    return "same";
}

class PngWriter : public testing::TestWithParam<PngCase> {};

TEST_P(PngWriter, EveryReaderGetsThePixelsBack)
{
    const PngCase& c = GetParam();
    const Bitmap source = pngPicture(c);
    auto image = SaveImage::prepare(source, c.depth);
    ASSERT_TRUE(image);
    if (c.depth == 8 && c.grey) {
        ASSERT_TRUE(image->isGrey());
    }
    // The comparison uses the picture after reduction to the requested depth, not the source,
    // because losses from fewer bits belong to the save step and not to the PNG writer.
    const Bitmap expected = test::reducedPicture(*image);
    EncodeOptions options;
    options.pngLevel = c.level;
    const std::vector<std::uint8_t> file = test::encodeToBytes(codecs::encodePng, *image, options);
    // A PNG signature alone takes eight bytes, so anything useful must be longer.
    ASSERT_GT(file.size(), 8u);

    auto decoded = codecs::decodePng(file, {});
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(test::firstDifference(expected, decoded->bitmap), "same") << "libpng";

    test::TempDir dir;
    const std::string png = dir.file("picture.png");
    test::writeFile(png, file);
    const std::vector<std::uint8_t> want = rgbaBytes(expected);
    for (const char* tool : {"imagemagick", "vips", "pillow"}) {
        // Each program writes to its own raw file, so one that fails cannot be judged by the
        // output of another.
        const std::vector<std::uint8_t> got = readWith(tool, png, dir.file(std::string(tool) + ".raw"));
        if (got.empty()) {
            ADD_FAILURE() << tool << " is not installed (scripts/install-deps.sh test)";
            continue;
        }
        EXPECT_EQ(firstByteDifference(want, got, c.width), "same") << tool;
    }
}

// The odd widths leave rows that end inside a byte: 37 pixels at one bit take 5 bytes with 3 bits
// unused. The large cases pass the stripe size several times over: stripes_rgb24 has 1203 rows of
// 1501 * 3 + 1 bytes, about 5.4 million, or roughly ten stripes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PngWriter,
    testing::Values(PngCase{"palette1_odd", 37, 11, 1, false, 5}, PngCase{"palette4_odd", 13, 9, 4, false, 5},
                    PngCase{"palette8", 64, 20, 8, false, 9}, PngCase{"grey8_odd", 31, 7, 8, true, 5},
                    PngCase{"rgb24_odd", 33, 17, 24, false, 5}, PngCase{"rgba32_odd", 29, 23, 32, false, 6},
                    PngCase{"rgb565_16bits", 21, 5, 16, false, 5},
                    PngCase{"rgb555_15bits", 22, 6, 15, false, 5}, PngCase{"one_row", 301, 1, 24, false, 5},
                    PngCase{"one_column", 1, 257, 24, false, 5}, PngCase{"one_pixel", 1, 1, 32, false, 5},
                    PngCase{"one_column_palette1", 1, 40, 1, false, 5},
                    PngCase{"stored_level0", 45, 30, 24, false, 0}, PngCase{"zlib_level1", 45, 30, 32, false, 1},
                    // Several stripes (of about 512 KB of filtered rows), for both compressors and every
                    // layout. ImageMagick refuses pictures over 16000 rows.
                    PngCase{"stripes_rgb24", 1501, 1203, 24, false, 5},
                    PngCase{"stripes_rgba32_level9", 1203, 1001, 32, false, 9},
                    PngCase{"stripes_rgb24_level1", 1501, 1003, 24, false, 1},
                    PngCase{"stripes_rgb24_stored", 1501, 1003, 24, false, 0},
                    PngCase{"stripes_grey8", 2501, 1901, 8, true, 5},
                    PngCase{"stripes_palette8", 2501, 1901, 8, false, 3},
                    PngCase{"stripes_narrow", 67, 15001, 24, false, 5}),
    [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Level 0 stores, and higher levels never give a larger file on a photo-like picture.
TEST(PngWriter, LevelsOrderBySize)
{
    const Bitmap source = pngPicture({"levels", 700, 500, 24, false, 5});
    auto image = SaveImage::prepare(source, 24);
    ASSERT_TRUE(image);
    // Each row has 700 * 3 colour bytes and one byte for its filter type, which makes 1,050,500
    // bytes in all.
    const std::size_t raw = std::size_t(700 * 3 + 1) * 500;
    std::vector<std::size_t> sizes;
    for (int level = 0; level <= 9; ++level) {
        EncodeOptions options;
        options.pngLevel = level;
        const auto file = test::encodeToBytes(codecs::encodePng, *image, options);
        auto decoded = codecs::decodePng(file, {});
        ASSERT_TRUE(decoded) << "level " << level;
        EXPECT_EQ(test::firstDifference(source, decoded->bitmap), "same") << "level " << level;
        sizes.push_back(file.size());
    }
    // A stored file also carries headers and checksums, so it must be larger than the rows
    // themselves.
    EXPECT_GT(sizes[0], raw) << "level 0 stores the rows";
    EXPECT_LT(sizes[1], raw / 2);
    // A level may be about half a percent larger than the one before it: after 200,000 bytes, up
    // to 201,005 still pass. Level 0 is left out because the checks above cover it.
    for (int level = 1; level < 9; ++level)
        EXPECT_GE(sizes[std::size_t(level)] * 1000, sizes[std::size_t(level) + 1] * 995) << "level " << level + 1;
    EXPECT_LT(sizes[9], sizes[1]);
}

// The filters invert: each residual row plus its prediction gives the row back.
TEST(PngWriter, RowFiltersInvert)
{
    const int bpp = 3;
    const std::size_t n = 3 * 11;
    std::vector<std::uint8_t> prev(n), row(n), out(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = std::uint8_t(i * 37 + 5);
        row[i] = std::uint8_t(i * i * 11 + 200);
    }
    for (int type = 0; type < 5; ++type)
        for (const std::uint8_t* above : std::vector<const std::uint8_t*>{prev.data(), nullptr}) {
            codecs::filterPngRow(type, row.data(), above, n, bpp, out.data());
            // The filter type is written in front of the row, which is why the output has n + 1
            // bytes and the residual of byte i is at i + 1.
            EXPECT_EQ(out[0], type);
            std::vector<std::uint8_t> back(n);
            for (std::size_t i = 0; i < n; ++i) {
                // The left neighbours come from the bytes already rebuilt, as in a decoder, so the
                // row has to be restored from left to right. For the first pixel they count as
                // zero.
                const int a = i >= bpp ? back[i - bpp] : 0, b = above ? above[i] : 0,
                          c = above && i >= bpp ? above[i - bpp] : 0;
                // These are ints because the estimate can leave the byte range: with a = 10, b =
                // 20 and c = 200, p is -170, the distances are 180, 190 and 370, and a is chosen.
                // Ties prefer a, then b.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int predictions[5] = {0, a, b, (a + b) / 2, (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c};
                // The sum wraps at 256, matching the subtraction in the filter: a residual of 250
                // with a prediction of 10 gives 4.
                back[i] = std::uint8_t(out[i + 1] + predictions[type]);
            }
            EXPECT_EQ(back, row) << "filter " << type << (above ? "" : " on the first row");
        }
}

}  // namespace
}  // namespace vantelo
