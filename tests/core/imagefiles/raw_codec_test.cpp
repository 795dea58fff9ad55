// Camera RAW files through LibRaw: small DNGs written here, developed as
// LibRaw's own dcraw_emu develops them, their embedded previews for small
// wants, upright in both paths, and damaged or oversized files refused.
#include "imagefiles/codecs/codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dng_files.h"
#include "imagefiles/format_table.h"
#include "imagefiles/vanteloImaging.h"
#include "process_run.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::DngPicture;

Result<Decoded> decodeRawBytes(const Bytes& file, int wantWidth = 0, int wantHeight = 0, Limits limits = {})
{
    DecodeContext context;
    context.limits = limits;
    context.wantWidth = wantWidth;
    context.wantHeight = wantHeight;
    return decodeRaw(file, context);
}

DngPicture withPreview(int orientation = 1, int width = 40, int height = 30, bool rgb = false)
{
    DngPicture picture;
    picture.orientation = orientation;
    picture.previewWidth = width;
    picture.previewHeight = height;
    picture.preview = rgb ? test::quadrantSamples(width, height) : test::quadrantJpeg(width, height);
    picture.previewRgb = rgb;
    return picture;
}

// The channel that stands out in a pixel: 0 red, 1 green, 2 blue, -1 none (grey).
int dominantChannel(std::uint32_t pixel)
{
    const int c[3] = {int(pixel >> 16 & 255), int(pixel >> 8 & 255), int(pixel & 255)};
    for (int i = 0; i < 3; ++i)
        if (c[i] > c[(i + 1) % 3] + 40 && c[i] > c[(i + 2) % 3] + 40)
            return i;
    return -1;
}

// The dominant channels of the four quadrants' centres, top left to bottom right.
std::vector<int> quadrantChannels(const Bitmap& b)
{
    std::vector<int> out;
    for (int q = 0; q < 4; ++q)
        out.push_back(dominantChannel(b.pixel(b.width() / 4 + (q & 1) * b.width() / 2,
                                              b.height() / 4 + (q >> 1) * b.height() / 2)));
    return out;
}

// The stored quadrants red, green / blue, grey as they show upright.
const std::vector<int> kUpright = {0, 1, 2, -1};
const std::vector<int> kTurnedRight = {2, 0, -1, 1};  // orientation 6: stored left column on top

TEST(RawCodec, DevelopsAsLibRawsOwnTool)
{
    test::TempDir dir;
    for (const DngPicture& picture : {DngPicture{}, withPreview()}) {
        const Bytes file = test::dngFile(picture);
        ASSERT_FALSE(file.empty());
        const std::string path = dir.file("p.dng");
        test::writeFile(path, file);
        // dcraw_emu -w: camera white balance, sRGB and 8 bits are its defaults.
        const test::ProcessRun run = test::runShell("dcraw_emu -w -T " + test::shellQuote(path));
        ASSERT_EQ(run.status, 0) << run.output;
        auto reference = readImageFile(path + ".tiff");
        ASSERT_TRUE(reference) << reference.error().message;

        auto decoded = decodeRawBytes(file);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->bitmap.width(), 64);
        EXPECT_EQ(decoded->bitmap.height(), 48);
        EXPECT_EQ(decoded->bitDepth, 24);
        EXPECT_EQ(decoded->metadata.orientation, 1);
        EXPECT_GE(test::psnr(reference->bitmap, decoded->bitmap), 40.0);
        EXPECT_EQ(quadrantChannels(decoded->bitmap), kUpright);
    }
}

// A small want takes the embedded preview (decoded as the JPEG itself would
// be for that want); a want the preview does not cover, or a file without
// one, is developed from the raw data. Both come out upright.
TEST(RawCodec, PreviewForSmallWants)
{
    struct Case {
        const char* note;
        DngPicture picture;
        int want;
        bool preview;
        std::vector<int> quadrants;
    };
    const Case cases[] = {
        {"preview covers", withPreview(), 20, true, kUpright},
        {"preview covers, turned", withPreview(6), 20, true, kTurnedRight},
        {"bitmap preview, turned", withPreview(6, 40, 30, true), 20, true, kTurnedRight},
        {"preview too small", withPreview(), 60, false, kUpright},
        {"preview too small, turned", withPreview(6), 60, false, kTurnedRight},
        {"preview of other proportions", withPreview(1, 22, 16), 16, false, kUpright},  // 3 % wider
        {"no preview", DngPicture{}, 20, false, kUpright},
        {"whole picture", withPreview(6), 0, false, kTurnedRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const bool turned = c.picture.orientation == 6;
        auto decoded = decodeRawBytes(test::dngFile(c.picture), c.want, c.want);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->sourceWidth, turned ? 48 : 64);
        EXPECT_EQ(decoded->sourceHeight, turned ? 64 : 48);
        EXPECT_EQ(decoded->metadata.orientation, 1);
        EXPECT_EQ(quadrantChannels(decoded->bitmap), c.quadrants);
        if (c.preview) {
            // A JPEG preview as the JPEG decoder gives it for the want; samples as they are.
            DecodeContext jpegWant;
            jpegWant.wantWidth = jpegWant.wantHeight = c.want;
            auto jpeg = decodeJpeg(c.picture.preview, jpegWant);
            const int width = c.picture.previewRgb ? c.picture.previewWidth : jpeg ? jpeg->bitmap.width() : 0;
            const int height = c.picture.previewRgb ? c.picture.previewHeight : jpeg ? jpeg->bitmap.height() : 0;
            EXPECT_EQ(decoded->bitmap.width(), turned ? height : width);
            EXPECT_EQ(decoded->bitmap.height(), turned ? width : height);
        } else {
            // Developed: the whole picture, or half of it where half covers the want.
            const int scale = c.want > 0 && c.want <= 24 ? 2 : 1;
            EXPECT_EQ(decoded->bitmap.width(), (turned ? 48 : 64) / scale);
            EXPECT_EQ(decoded->bitmap.height(), (turned ? 64 : 48) / scale);
        }
    }
}

// A DNG is a TIFF file by its first bytes: its name sends it to LibRaw, while
// a .tif of the same bytes stays with libtiff.
TEST(RawCodec, NameTellsRawFromTiff)
{
    test::TempDir dir;
    const Bytes file = test::dngFile(DngPicture{});
    for (const char* name : {"a.dng", "b.NEF", "c.cr2", "d.arw"}) {
        test::writeFile(dir.file(name), file);
        EXPECT_EQ(fileKindOfFile(dir.file(name)), FileKind::Raw) << name;
        auto decoded = readImageFile(dir.file(name));
        ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
        EXPECT_EQ(decoded->bitmap.width(), 64) << name;
        EXPECT_EQ(quadrantChannels(decoded->bitmap), kUpright) << name;
    }
    test::writeFile(dir.file("e.tif"), file);
    EXPECT_EQ(fileKindOfFile(dir.file("e.tif")), FileKind::Tiff);
    EXPECT_NE(formatEntry(FileKind::Raw), nullptr);
    EXPECT_EQ(formatEntry(FileKind::Raw)->encode, nullptr);
}

// Damaged, oversized and foreign files fail with a message, quickly.
TEST(RawCodec, BrokenFilesFailCleanly)
{
    const Bytes good = test::dngFile(DngPicture{});
    Bytes truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 3));
    // The raw directory claiming 60000 x 50000 pixels over the same few bytes.
    Bytes huge = test::dngFile(DngPicture{});
    int patched = 0;
    for (std::size_t i = 0; i + 12 <= huge.size(); ++i) {
        const std::uint8_t width[] = {0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 64, 0};
        const std::uint8_t height[] = {0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 48, 0};
        for (const auto* tag : {width, height})
            if (std::equal(tag, tag + 10, huge.begin() + std::ptrdiff_t(i))) {
                huge[i + 8] = 0x60, huge[i + 9] = tag == width ? 0xEA : 0xC3;  // 60000, 50000
                ++patched;
            }
    }
    ASSERT_EQ(patched, 2);
    Bytes random(4096);
    unsigned seed = 7;
    for (auto& b : random)
        b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);

    struct Case {
        const char* note;
        Bytes file;
    };
    const Case cases[] = {
        {"truncated", truncated},
        {"huge raw size", huge},
        {"random bytes", random},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        for (int want : {0, 32}) {
            auto decoded = decodeRawBytes(c.file, want, want);
            ASSERT_FALSE(decoded) << c.note;
            EXPECT_FALSE(decoded.error().message.empty()) << c.note;
        }
    }
    // Within LibRaw's bounds but past the caller's pixel limit.
    auto limited = decodeRawBytes(test::dngFile(DngPicture{}), 0, 0, Limits{1000});
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind, ErrorKind::TooLarge);
}

}  // namespace
}  // namespace vantelo::codecs
