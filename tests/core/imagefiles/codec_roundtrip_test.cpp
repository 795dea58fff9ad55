// Every writable format saved to disk and read back through the loader, and
// every writer handed a stream it cannot write to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imagefiles/format_table.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Saves generated pictures to a temporary file with writeImageFile, reads them back with
// readImageFile and compares the pixels, one table row per format, depth and option set. A row
// picks its picture, which pictureFor builds, and decides how strict the comparison is: a largest
// channel difference, or a PSNR floor for lossy settings. A second suite skips the save step and
// hands each format's encode function a stream opened for reading only, expecting an error with a
// message and nothing on stderr. The two suites share no state, and each test works in its own
// temporary directory.
enum class Picture {
    Positional,  // 17 x 5, coded by position; alpha x * 15
    FewColours,  // 17 x 5 with 12 colours (GIF keeps them exactly)
    Gradient,    // 67 x 45, smooth like a photo (lossy writers); alpha across the width
};

struct RoundTrip {
    const char* extension;
    int depth;          // bit depth handed to the save step
    // An upper bound for rows without alpha, but the exact difference expected for rows with it.
    // Rows with a PSNR floor do not use it.
    int maxDiff;        // largest channel difference allowed after the round trip
    Picture picture;
    bool alpha;         // a 32-bit picture with varying alpha
    // Null leaves the options as PixelsSurvive sets them up. A setter also switches on the check
    // of the bit depth read back.
    void (*setOptions)(EncodeOptions&) = nullptr;  // the writer's own options
    double minPsnr = 0;  // lossy writers: the colours' PSNR at least this, alpha within 3
};

// GoogleTest prints the row through this when a test fails, for example ".webp@32+alpha+lossy".
std::ostream& operator<<(std::ostream& os, const RoundTrip& r)
{
    return os << r.extension << "@" << r.depth << (r.alpha ? "+alpha" : "") << (r.minPsnr > 0 ? "+lossy" : "");
}

Bitmap pictureFor(const RoundTrip& p)
{
    Bitmap src = p.picture == Picture::FewColours ? test::makeFewColours(17, 5, 12)
                 : p.picture == Picture::Gradient ? test::makeGradient(67, 45)
                                                  : test::makePositional(17, 5, 255);
    if (p.alpha)
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                // Both ramps stay within a byte. Over the 67 columns of the gradient, x = 33 gives
                // 8415 / 66 = 127 and x = 66 gives 255; over 17 columns, x * 15 ends at 240. The
                // division needs a picture more than one pixel wide.
                const std::uint32_t alpha =
                    p.picture == Picture::Gradient ? std::uint32_t(x * 255) / std::uint32_t(src.width() - 1) : x * 15;
                // Replaces only the top byte, so the first column has alpha 0 and still carries
                // its colour.
                src.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) | alpha << 24);
            }
    return src;
}

class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, PixelsSurvive)
{
    const RoundTrip& p = GetParam();
    test::TempDir dir;
    const Bitmap src = pictureFor(p);
    // The path's extension is all that tells the writer which format to use.
    const std::string path = dir.file(std::string("out") + p.extension);
    EncodeOptions options;
    // Set for every row, and needed by the .j2k one, which allows no difference at all. It comes
    // before the row's own setter, which may therefore change it.
    options.j2kLossless = true;
    if (p.setOptions)
        p.setOptions(options);
    // GIF: reduction 9 ("palette") keeps a picture's own colours when they fit.
    if (std::string(p.extension) == ".gif")
        options.gifCode = 0x901;
    // Matches .jpg alone; the .jng row keeps the default options and has the same tolerance of 12.
    if (std::string(p.extension) == ".jpg")
        options.jpegQuality = 95;
    Status saved = writeImageFile(path, src, p.depth, options);
    ASSERT_TRUE(saved) << saved.error().message;

    auto back = readImageFile(path);
    ASSERT_TRUE(back) << back.error().message;
    // Alpha comes back as 32 bits; WebP, AVIF and JPEG XL give back the depth
    // they were handed (DDS, say, reads every picture as 32 bits).
    if (p.alpha || p.setOptions) {
        // The plain 24 is enough because every row that has a setter but no alpha is saved at 24
        // bits. Rows with neither are not held to a depth, so an 8-bit PNG may come back at
        // another one.
        EXPECT_EQ(back->bitDepth, p.alpha ? 32 : 24);
    }
    // Nothing was handed to the writer to carry.
    EXPECT_TRUE(back->metadata.icc.empty());
    EXPECT_TRUE(back->metadata.exif.empty());
    // Compare colours only when there is no alpha: a picture saved without it comes back opaque.
    Bitmap expected = src.clone().take();
    // Rows with alpha skip this and keep the source's alpha in the expected picture.
    if (!p.alpha)
        for (std::size_t i = 0; i < expected.pixelCount(); ++i)
            expected.data()[i] |= 0xFF000000u;
    ASSERT_EQ(back->bitmap.width(), expected.width());
    if (p.minPsnr > 0) {
        // PSNR averages the error over the picture, so alpha gets its own check on every pixel
        // below. The casts to int let that difference go negative before abs.
        EXPECT_GE(test::psnr(back->bitmap, expected), p.minPsnr);
        for (std::size_t i = 0; i < expected.pixelCount(); ++i)
            ASSERT_LE(std::abs(int(alphaOf(back->bitmap.data()[i])) - int(alphaOf(expected.data()[i]))), 3);
    } else if (p.alpha) {
        EXPECT_EQ(maxDifference(src, back->bitmap), p.maxDiff);
    } else {
        EXPECT_LE(maxDifference(expected, back->bitmap), p.maxDiff) << test::firstDifference(expected, back->bitmap);
    }
}

// These setters are passed by address in the table rows. Each changes one option and leaves the
// rest as PixelsSurvive prepared them.
void webpLossless(EncodeOptions& o) { o.webpLossless = true; }
void webpQuality80(EncodeOptions& o) { o.webpQuality = 80; }
void avifQuality60(EncodeOptions& o) { o.avifQuality = 60; }
// Used by the AVIF row with alpha, which in return has to reach 35 dB instead of 30.
void avifQuality90(EncodeOptions& o) { o.avifQuality = 90; }
void jxlLossless(EncodeOptions& o) { o.jxlLossless = true; }
void jxlQuality80(EncodeOptions& o) { o.jxlQuality = 80; }

constexpr Picture kPos = Picture::Positional;
constexpr Picture kFew = Picture::FewColours;
constexpr Picture kGrad = Picture::Gradient;

// Fields left out at the end of a row fall back to no setter and no PSNR floor. The rows at 8 and
// 4 bits use the 12-colour picture, which fits even the 16 entries of a 4-bit palette, so they can
// demand a difference of 0.
INSTANTIATE_TEST_SUITE_P(Writers, CodecRoundTrip,
                         testing::Values(RoundTrip{".bmp", 24, 0, kPos, false},
                                         RoundTrip{".bmp", 32, 0, kPos, true},
                                         RoundTrip{".bmp", 8, 0, kFew, false},
                                         RoundTrip{".png", 24, 0, kPos, false},
                                         RoundTrip{".png", 32, 0, kPos, true},
                                         RoundTrip{".png", 8, 0, kFew, false},
                                         RoundTrip{".png", 4, 0, kFew, false},
                                         RoundTrip{".jpg", 24, 12, kPos, false},
                                         RoundTrip{".gif", 8, 0, kFew, false},
                                         RoundTrip{".tif", 24, 0, kPos, false},
                                         RoundTrip{".tif", 32, 0, kPos, true},
                                         RoundTrip{".j2k", 24, 0, kPos, false},
                                         RoundTrip{".tga", 24, 0, kPos, false},
                                         RoundTrip{".tga", 32, 0, kPos, true},
                                         RoundTrip{".dds", 32, 0, kPos, true},
                                         RoundTrip{".dds", 24, 0, kPos, false},
                                         RoundTrip{".pcx", 24, 0, kPos, false},
                                         RoundTrip{".pcx", 8, 0, kFew, false},
                                         RoundTrip{".sgi", 24, 0, kPos, false},
                                         RoundTrip{".sgi", 32, 0, kPos, true},
                                         RoundTrip{".psd", 24, 0, kPos, false},
                                         RoundTrip{".psd", 32, 0, kPos, true},
                                         RoundTrip{".ppm", 24, 0, kPos, false},
                                         RoundTrip{".mng", 24, 0, kPos, false},
                                         RoundTrip{".mng", 32, 0, kPos, true},
                                         RoundTrip{".jng", 24, 12, kPos, false},
                                         RoundTrip{".webp", 24, 0, kGrad, false, webpLossless},
                                         RoundTrip{".webp", 32, 0, kGrad, true, webpLossless},
                                         RoundTrip{".webp", 24, 0, kGrad, false, webpQuality80, 30},
                                         RoundTrip{".webp", 32, 0, kGrad, true, webpQuality80, 30},
                                         RoundTrip{".avif", 24, 0, kGrad, false, avifQuality60, 30},
                                         RoundTrip{".avif", 32, 0, kGrad, true, avifQuality90, 35},
                                         RoundTrip{".jxl", 24, 0, kGrad, false, jxlLossless},
                                         RoundTrip{".jxl", 32, 0, kGrad, true, jxlLossless},
                                         RoundTrip{".jxl", 24, 0, kGrad, false, jxlQuality80, 30}));

// Every writer reports a stream it cannot write to, without printing anything.
struct Unwritable {
    const char* extension;
    int depth;
};

std::ostream& operator<<(std::ostream& os, const Unwritable& w) { return os << w.extension << "@" << w.depth; }

class CodecWriter : public testing::TestWithParam<Unwritable> {};

TEST_P(CodecWriter, ReportsAStreamThatCannotBeWritten)
{
    const Unwritable& w = GetParam();
    // The lookup takes a file name, hence the "x" in front of the extension. Calling the entry's
    // encode directly lets the test choose the stream, which writeImageFile would open itself.
    const FormatEntry* entry = formatEntry(FileKindFromExtension(std::string("x") + w.extension));
    ASSERT_TRUE(entry && entry->encode);
    test::TempDir dir;
    const std::string path = dir.file(std::string("read-only") + w.extension);
    // The file has to exist first, since opening with "rb" does not create one. Writes to a stream
    // opened that way fail.
    test::writeFile(path, std::string("x"));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const Bitmap src = test::makePositional(17, 5);
    // Capturing covers only the encode call and the preparation of its picture, and it has to be
    // ended before the results are checked.
    testing::internal::CaptureStderr();
    Status written = entry->encode(f, SaveImage::prepare(src, w.depth).take(), EncodeOptions{});
    const std::string printed = testing::internal::GetCapturedStderr();
    // The test owns the stream. An encoder must leave it open even when it fails, or this would
    // close it twice.
    std::fclose(f);
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.error().message.empty());
    EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(Writers, CodecWriter,
                         testing::Values(Unwritable{".bmp", 24}, Unwritable{".png", 24}, Unwritable{".jpg", 24},
                                         Unwritable{".gif", 32}, Unwritable{".tif", 24}, Unwritable{".j2k", 24},
                                         Unwritable{".tga", 24}, Unwritable{".dds", 32}, Unwritable{".pcx", 24},
                                         Unwritable{".sgi", 24}, Unwritable{".psd", 24}, Unwritable{".ppm", 24},
                                         Unwritable{".mng", 24}, Unwritable{".jng", 24}, Unwritable{".webp", 24},
                                         Unwritable{".avif", 24}, Unwritable{".jxl", 24}));

}  // namespace
}  // namespace vantelo
