// Every writer on a full disk: /dev/full fails each write with ENOSPC, as a
// file system without free blocks does, and the error says the disk is full.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imagefiles/format_table.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

struct FullDisk {
    FileKind kind;
    int width, height;  // small: everything stays in the stream's buffer until the flush
};

std::ostream& operator<<(std::ostream& os, const FullDisk& f)
{
    return os << formatEntry(f.kind)->extensions[0].extension << "@" << f.width << "x" << f.height;
}

std::vector<FullDisk> everyWriter()
{
    std::vector<FullDisk> cases;
    for (const FormatEntry& entry : formatEntries())
        if (entry.encode)
            for (const int side : {4, 400})
                cases.push_back({entry.kind, side, side * 3 / 4});
    return cases;
}

class DiskFull : public testing::TestWithParam<FullDisk> {};

TEST_P(DiskFull, WritersSaySo)
{
    const FullDisk& f = GetParam();
    std::FILE* out = std::fopen("/dev/full", "wb");
    if (!out)
        GTEST_SKIP() << "no /dev/full";
    const Bitmap picture = test::makeGradient(f.width, f.height);
    const auto image = SaveImage::prepare(picture, 24).take();
    const FormatEntry* entry = formatEntry(f.kind);
    testing::internal::CaptureStderr();
    const Status written =
        writeToStream(out, [&](std::FILE* stream) { return entry->encode(stream, image, EncodeOptions{}); });
    const std::string printed = testing::internal::GetCapturedStderr();
    std::fclose(out);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::Io);
    EXPECT_EQ(written.error().message, "disk full");
    EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, DiskFull, testing::ValuesIn(everyWriter()));

// Other failures keep their own messages: an encoder's refusal on a stream
// that writes, and a failed write for another reason (a stream opened for reading).
TEST(DiskFull, OnlyAFullDiskIsCalledFull)
{
    test::TempDir dir;
    std::FILE* writable = std::fopen(dir.file("a").c_str(), "wb");
    ASSERT_NE(writable, nullptr);
    const Status refused = writeToStream(writable, [](std::FILE*) -> Status { return Error::invalidArgument("no"); });
    std::fclose(writable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no");

    test::writeFile(dir.file("b"), std::string("x"));
    std::FILE* readOnly = std::fopen(dir.file("b").c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    const Status unreported = writeToStream(readOnly, [](std::FILE* out) -> Status {
        std::fputs("ignored", out);
        return {};
    });
    std::fclose(readOnly);
    ASSERT_FALSE(unreported);
    EXPECT_EQ(unreported.error().kind, ErrorKind::Io);
    EXPECT_EQ(unreported.error().message, "write error");
}

}  // namespace
}  // namespace vantelo
