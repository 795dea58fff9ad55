// Lossless JPEG turns against a real decode, turn and compare: every result is
// the turned picture (trimmed to whole blocks), or a refusal when there is no
// whole block to keep on the edge that moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/jpeg_transform.h"
#include "imagefiles/orientation.h"
#include "ops/turns.h"
#include "test_images.h"

namespace vantelo {
namespace {

struct LosslessTurn {
    int width, height;
    JpegTurn turn;
    bool fullChroma;  // 4:4:4 (8 x 8 blocks) instead of 4:2:0 (16 x 16)
};

const char* nameOf(JpegTurn turn)
{
    switch (turn) {
    case JpegTurn::Left: return "left";
    case JpegTurn::Right: return "right";
    case JpegTurn::FlipH: return "flipH";
    case JpegTurn::FlipV: return "flipV";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& os, const LosslessTurn& t)
{
    return os << t.width << "x" << t.height << " " << nameOf(t.turn) << (t.fullChroma ? " 4:4:4" : " 4:2:0");
}

// Samples that vary across the whole picture, so a misplaced block shows.
std::vector<std::uint8_t> positionalSamples(int width, int height)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (const int v : {x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), (x * 7 + y * 13) % 256})
                samples.push_back(std::uint8_t(v));
    return samples;
}

Bitmap decoded(const std::vector<std::uint8_t>& jpeg)
{
    auto picture = codecs::decodeJpeg(jpeg, DecodeContext{});
    EXPECT_TRUE(picture) << picture.error().message;
    return picture ? std::move(picture->bitmap) : Bitmap();
}

Bitmap topLeft(const Bitmap& source, int width, int height)
{
    Bitmap part = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            part.setPixel(x, y, source.pixel(x, y));
    return part;
}

TurnKind turnKindOf(JpegTurn turn)
{
    switch (turn) {
    case JpegTurn::Left: return TurnKind::Left;
    case JpegTurn::Right: return TurnKind::Right;
    case JpegTurn::FlipH: return TurnKind::FlipH;
    case JpegTurn::FlipV: break;
    }
    return TurnKind::FlipV;
}

class JpegTransform : public testing::TestWithParam<LosslessTurn> {};

TEST_P(JpegTransform, TurnsExactlyOrRefuses)
{
    const LosslessTurn& t = GetParam();
    test::LibjpegPicture picture(t.width, t.height, 3, positionalSamples(t.width, t.height), 95, t.fullChroma);
    const std::vector<std::uint8_t> source = test::libjpegFile(picture);
    auto done = transformJpegLosslessly(source, t.turn);

    // The edge that moves: the right one for a horizontal flip and a left turn,
    // the bottom one for a vertical flip and a right turn.
    const bool acrossWidth = t.turn == JpegTurn::FlipH || t.turn == JpegTurn::Left;
    const int block = t.fullChroma ? 8 : 16;
    const int across = acrossWidth ? t.width : t.height;
    if (across < block) {
        ASSERT_FALSE(done) << "no whole block to keep";
        EXPECT_EQ(done.error().kind, ErrorKind::Unsupported);
        EXPECT_NE(done.error().message.find("less than one " + std::to_string(block) + "-pixel block"),
                  std::string::npos)
            << done.error().message;
        return;
    }
    ASSERT_TRUE(done) << done.error().message;
    // Only the partial blocks on the moving edge go.
    const int kept = across / block * block;
    const int keptWidth = acrossWidth ? kept : t.width;
    const int keptHeight = acrossWidth ? t.height : kept;
    const bool swaps = t.turn == JpegTurn::Left || t.turn == JpegTurn::Right;
    EXPECT_EQ(done->width, swaps ? keptHeight : keptWidth);
    EXPECT_EQ(done->height, swaps ? keptWidth : keptHeight);

    const Bitmap expected = turnBitmap(topLeft(decoded(source), keptWidth, keptHeight), turnKindOf(t.turn)).take();
    const Bitmap result = decoded(done->bytes);
    ASSERT_EQ(result.width(), expected.width());
    ASSERT_EQ(result.height(), expected.height());
    // The same blocks decoded again: only chroma upsampling at the new edges
    // differs (40 dB and more; a partial block moved as it stood gives about 6).
    EXPECT_GE(test::psnr(expected, result), 35.0);
}

std::vector<LosslessTurn> everyCase()
{
    const std::pair<int, int> sizes[] = {{600, 10}, {17, 13}, {10, 600}, {8, 8}, {16, 16}, {17, 17}, {33, 9}};
    std::vector<LosslessTurn> cases;
    for (const auto& [width, height] : sizes)
        for (const JpegTurn turn : {JpegTurn::Left, JpegTurn::Right, JpegTurn::FlipH, JpegTurn::FlipV})
            for (const bool fullChroma : {false, true})
                cases.push_back({width, height, turn, fullChroma});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegTransform, testing::ValuesIn(everyCase()));

// Turned as shown: under each orientation tag, the file keeps its tag and a
// viewer that honours it shows the upright picture turned as asked.
TEST(JpegTransformAsShown, TurnsThePictureAsItsTagShowsIt)
{
    const auto upright = [](const std::vector<std::uint8_t>& jpeg) {
        Bitmap picture = decoded(jpeg);
        EXPECT_TRUE(orientUpright(picture, codecs::readJpegMetadata(jpeg).orientation));
        return picture;
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto source = test::readFile(test::fixture("photo/orient_" + std::to_string(orientation) + ".jpg"));
        ASSERT_EQ(codecs::readJpegMetadata(source).orientation, orientation);
        for (const JpegTurn turn : {JpegTurn::Left, JpegTurn::Right, JpegTurn::FlipH, JpegTurn::FlipV}) {
            auto done = transformJpegLosslessly(source, turn, true);
            ASSERT_TRUE(done) << done.error().message;
            EXPECT_FALSE(done->trimmed());
            EXPECT_EQ(codecs::readJpegMetadata(done->bytes).orientation, orientation) << "the tag is kept";
            const Bitmap expected = turnBitmap(upright(source), turnKindOf(turn)).take();
            const Bitmap shown = upright(done->bytes);
            ASSERT_EQ(shown.width(), expected.width()) << orientation << " " << nameOf(turn);
            ASSERT_EQ(shown.height(), expected.height()) << orientation << " " << nameOf(turn);
            EXPECT_GE(test::psnr(expected, shown), 35.0) << orientation << " " << nameOf(turn);
        }
    }
}

}  // namespace
}  // namespace vantelo
