// Picture files are judged by their first bytes and their size before they
// are read whole: a huge file that cannot be a picture costs nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Sparse files of this size cost no disk. Read whole, one would not fit in
// memory at all: the old whole read failed for want of memory (or woke the
// OOM killer) before any decoder looked at it.
constexpr off_t kHuge = off_t(1) << 40;

// A file of head followed by zeros up to size, made with ftruncate.
void writeSparse(const std::string& path, const std::string& head, off_t size)
{
    test::writeFile(path, head);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0) << path;
    ::close(fd);
}

struct HugeFile {
    const char* name;
    std::string head;
    const char* error;  // the whole message, or its start
};

std::ostream& operator<<(std::ostream& os, const HugeFile& f) { return os << f.name; }

class HugeFiles : public testing::TestWithParam<HugeFile> {};

TEST_P(HugeFiles, AreRefusedUnread)
{
    const HugeFile& f = GetParam();
    test::TempDir dir;
    writeSparse(dir.file(f.name), f.head, kHuge);
    for (const auto& error : {readImageFile(dir.file(f.name)).error(), readPictureFile(dir.file(f.name)).error()}) {
        EXPECT_EQ(error.message.rfind(f.error, 0), 0u) << error.message;
        EXPECT_NE(error.kind, ErrorKind::OutOfMemory);
    }
}

const std::string kTooLarge = "the file is larger than " + std::to_string(maxPictureFileBytes({})) + " bytes";

INSTANTIATE_TEST_SUITE_P(
    Files, HugeFiles,
    testing::Values(
        // Zeros under the names of kinds that always begin with a signature.
        HugeFile{"zeros.png", "", "corrupt file: not a PNG file"},
        HugeFile{"zeros.JPEG", "", "corrupt file: not a JPEG file"},
        HugeFile{"zeros.gif", "", "corrupt file: not a GIF file"},
        HugeFile{"zeros.bmp", "", "corrupt file: not a BMP file"},
        HugeFile{"zeros.tif", "", "corrupt file: not a TIF file"},
        HugeFile{"zeros.jp2", "", "corrupt file: not a JP2 file"},
        HugeFile{"zeros.jxl", "", "corrupt file: not a JXL file"},
        HugeFile{"zeros.mng", "", "corrupt file: not a MNG file"},
        // A valid signature, then sparse zeros far past any picture within the limit.
        HugeFile{"signed.png", "\x89PNG\r\n\x1a\n", kTooLarge.c_str()},
        HugeFile{"signed.jpg", "\xFF\xD8\xFF\xE0", kTooLarge.c_str()},
        HugeFile{"signed.tif", std::string("II*\0", 4), kTooLarge.c_str()},
        // Kinds without a signature of their own are bounded by size alone.
        HugeFile{"zeros.tga", "", kTooLarge.c_str()}, HugeFile{"zeros.psd", "", kTooLarge.c_str()},
        HugeFile{"zeros", "", kTooLarge.c_str()}));

// The first-bytes check refuses only what the named kind's decoder would
// refuse: what the decoders read besides the format table's signatures, and
// kinds without one, reach their decoders.
TEST(BoundedReads, SignatureCheckLeavesDecodersTheirOwnCases)
{
    test::TempDir dir;
    const std::string zeros(64, '\0');
    const struct {
        const char* name;
        std::string bytes;
        const char* early;  // what the first-bytes check would have said
    } files[] = {
        {"bigtiff.tif", std::string("II+\0", 4) + zeros, "not a TIF file"},  // BigTIFF, which libtiff reads
        {"bigtiff.tiff", std::string("MM\0+", 4) + zeros, "not a TIFF file"},
        {"skipped.jpg", std::string("\xFF\xD8\0\0", 4) + zeros, "not a JPG file"},  // libjpeg skips to a marker
        {"zeros.tga", zeros, "not a TGA file"},
        {"zeros.psd", zeros, "not a PSD file"},
    };
    for (const auto& file : files) {
        test::writeFile(dir.file(file.name), file.bytes);
        auto read = readImageFile(dir.file(file.name));
        ASSERT_FALSE(read) << file.name;
        EXPECT_EQ(read.error().message.find(file.early), std::string::npos) << file.name << ": " << read.error().message;
        EXPECT_TRUE(readPictureFile(dir.file(file.name))) << file.name;
    }
    // Too short to tell: the loader's own message, as before.
    test::writeFile(dir.file("short.png"), std::string("\x89P"));
    EXPECT_EQ(readImageFile(dir.file("short.png")).error().kind, ErrorKind::Corrupt);
}

// The bound follows the pixel limit: a file just within it is read and handed
// to the decoder, one byte more is refused.
TEST(BoundedReads, TheBoundFollowsThePixelLimit)
{
    LoadOptions options;
    options.limits.maxPixels = 1000;
    const std::uint64_t bound = maxPictureFileBytes(options.limits);
    EXPECT_GE(bound, 1000u * 8);  // four 16-bit channels stored raw fit
    test::TempDir dir;
    const std::string png = "\x89PNG\r\n\x1a\n";
    writeSparse(dir.file("within.png"), png, off_t(bound));
    writeSparse(dir.file("over.png"), png, off_t(bound) + 1);

    auto within = readImageFile(dir.file("within.png"), options);
    ASSERT_FALSE(within);
    EXPECT_EQ(within.error().message, "corrupt file: not a PNG file");  // no IHDR: the decoder's refusal
    EXPECT_EQ(readPictureFile(dir.file("within.png"), options.limits)->size(), bound);

    const std::string tooLarge = "the file is larger than " + std::to_string(bound) + " bytes";
    auto over = readImageFile(dir.file("over.png"), options);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, tooLarge);
    EXPECT_EQ(readPictureFile(dir.file("over.png"), options.limits).error().message, tooLarge);

    // No limit, no bound.
    EXPECT_EQ(maxPictureFileBytes(Limits{~std::uint64_t(0)}), ~std::uint64_t(0));
}

// A real picture still reads through readPictureFile into its decoder.
TEST(BoundedReads, PicturesReadWhole)
{
    test::TempDir dir;
    ASSERT_TRUE(writeImageFile(dir.file("a.png"), test::makeGradient(30, 20), 24, {}));
    auto bytes = readPictureFile(dir.file("a.png"));
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(*bytes, test::readFile(dir.file("a.png")));
}

}  // namespace
}  // namespace vantelo
