// Every codec against its damaged files and against files over the pixel
// limit: each fails cleanly with a message, and nothing is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_cases.h"
#include "imagefiles/codecs/codecs.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using test::BrokenFile;
using test::OverLimit;

// ---------------------------------------------------------------------------
// Damaged files: tiny inputs, each with a note on what is wrong.

std::vector<BrokenFile> everyBrokenFile()
{
    return test::joined({bmpBrokenFiles(), celBrokenFiles(), cutBrokenFiles(), ddsBrokenFiles(),
                         epsBrokenFiles(), gifBrokenFiles(), gifAnimationBrokenFiles(), icoBrokenFiles(),
                         jpeg2000BrokenFiles(), jpegBrokenFiles(), mngBrokenFiles(), pcdBrokenFiles(),
                         pcxBrokenFiles(), pngBrokenFiles(), ppmBrokenFiles(), psdBrokenFiles(),
                         sgiBrokenFiles(), tgaBrokenFiles(), tiffBrokenFiles()});
}

class CodecBrokenFile : public testing::TestWithParam<BrokenFile> {};

TEST_P(CodecBrokenFile, FailsWithAMessageAndPrintsNothing)
{
    const BrokenFile& row = GetParam();
    testing::internal::CaptureStderr();
    const Status read = row.read(row.file.bytes, row.file.limits);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(read) << "read the damaged file";
    const std::string& message = read.error().message;
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.find(row.file.says), std::string::npos) << message;
    EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecBrokenFile, testing::ValuesIn(everyBrokenFile()),
                         [](const auto& info) { return test::caseName(info.param.codec, info.param.file.name); });

// ---------------------------------------------------------------------------
// Files over the pixel limit: refused under a limit of one pixel less, the
// message naming the size, and read at the limit.

// A 20x20 picture as the codec's own encoder writes it at 24 bits.
OverLimit written(const char* codec, DecodeFn decode, EncodeFn encode)
{
    return {codec, "written_20x20", decode, test::encodeToBytes(encode, test::makePositional(20, 20), 24), 400,
            "20x20"};
}

std::vector<OverLimit> everyOverLimit()
{
    return test::joined<OverLimit>({
        {written("bmp", decodeBmp, encodeBmp), written("pcx", decodePcx, encodePcx),
         written("ppm", decodePpm, encodePpm), written("psd", decodePsd, encodePsd),
         written("sgi", decodeSgi, encodeSgi), written("tga", decodeTga, encodeTga),
         written("tiff", decodeTiff, encodeTiff),
         {"mng", "rgb7x5.mng", decodeMng, test::fixtureBytes("mng/rgb7x5.mng"), 35, ""},
         {"jng", "alpha7x5.jng", decodeJng, test::fixtureBytes("mng/alpha7x5.jng"), 35, ""}},
        celOverLimit(),
        ddsOverLimit(),
        icoOverLimit(),
        pcdOverLimit(),
    });
}

class CodecOverLimit : public testing::TestWithParam<OverLimit> {};

TEST_P(CodecOverLimit, IsRefusedBeforeDecodingAndReadAtTheLimit)
{
    const OverLimit& row = GetParam();
    ASSERT_FALSE(row.bytes.empty());
    auto refused = test::decodeWith(row.decode, row.bytes, Limits{row.pixels - 1});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(row.says), std::string::npos) << refused.error().message;
    // Callers tell "too large" by its kind and read the refused size from the error.
    EXPECT_EQ(refused.error().kind, ErrorKind::TooLarge) << refused.error().message;
    EXPECT_EQ(refused.error().width * refused.error().height, std::int64_t(row.pixels)) << refused.error().message;
    auto read = test::decodeWith(row.decode, row.bytes, Limits{row.pixels});
    EXPECT_TRUE(read) << read.error().message;
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecOverLimit, testing::ValuesIn(everyOverLimit()),
                         [](const auto& info) { return test::caseName(info.param.codec, info.param.name); });

}  // namespace
}  // namespace vantelo::codecs
