// The GIF frame model: every frame, control and extension read and written back,
// shared colour tables, a file made by another program, and broken files.
#include "imagefiles/gif_animation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "codec_cases.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Writes the animation into memory and returns the bytes, so that the tests can read them back,
// cut them or damage them without a file on disk.
std::vector<std::uint8_t> written(const GifAnimation& animation)
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&data, &size);
    const Status s = writeGifAnimation(f, animation);
    // The stream brings data and size up to date when it is flushed or closed, so the close has to
    // come before the copy below.
    std::fclose(f);
    // This is EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(s) << s.error().message;
    std::vector<std::uint8_t> out(data, data + size);
    // The buffer of open_memstream belongs to the caller and outlives the stream.
    std::free(data);
    return out;
}

// Fills a frame with a diagonal pattern of the indices 0 to 3, which fit the four-entry tables
// used here. The seed shifts the pattern: with seed 1 and width 7 the first row is 1 2 3 0 1 2 3.
GifFrame frame(int left, int top, int width, int height, int seed)
{
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.indices.push_back(std::uint8_t((x + 2 * y + seed) % 4));  // coded by position
    return f;
}

// Three frames: global table, a local table, an interlaced partial frame;
// looping, a comment, delays, disposals and a transparent index.
GifAnimation sample()
{
    GifAnimation a;
    a.screenWidth = 13;
    a.screenHeight = 11;
    a.backgroundIndex = 2;
    // GIF colour tables hold a power of two entries, so a table of four can come back with the
    // same size and the whole animation can be compared for equality.
    a.globalPalette = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    GifFrame first = frame(0, 0, 13, 11, 0);
    first.extensions = {GifExtension::looping(3), GifExtension::comment("Converted by Vantelo!")};
    // The last value is the transparent index. It is -1 for none, because 0 is a valid index and
    // the third frame uses it.
    first.control = GifControl{GifDisposal::Keep, false, 10, -1};
    GifFrame second = frame(2, 1, 7, 5, 1);
    second.localPalette = {0xFF101010u, 0xFF202020u, 0xFF303030u, 0xFF404040u};
    second.control = GifControl{GifDisposal::RestoreBackground, false, 20, 3};
    // The frame ends exactly at the screen's edges: 4 + 9 = 13 and 3 + 8 = 11.
    GifFrame third = frame(4, 3, 9, 8, 2);
    // Eight rows are enough to reach all four interlace passes: row 0, row 4, rows 2 and 6, then
    // the odd rows.
    third.interlaced = true;
    third.control = GifControl{GifDisposal::RestorePrevious, true, 0, 0};
    a.frames = {first, second, third};
    // The length of a sub-block is one byte, at most 255, so 300 characters cannot fit in one.
    a.trailingExtensions = {GifExtension::comment(std::string(300, 'x'))};  // two sub-blocks
    return a;
}

TEST(GifAnimation, EverythingSurvivesAWriteAndARead)
{
    const GifAnimation a = sample();
    auto back = readGifAnimation(written(a));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->frames.size(), 3u);
    EXPECT_EQ(back->loopCount(), 3);
    EXPECT_EQ(back->backgroundColour(), 0xFF00FF00u);
    const std::string comment = "Converted by Vantelo!";
    // The looping extension comes first in the frame, so the comment is at position 1. The order
    // of extensions is part of what must survive.
    EXPECT_EQ(back->frames[0].extensions[1].blocks[0], std::vector<std::uint8_t>(comment.begin(), comment.end()));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back->frames[i].indices, a.frames[i].indices) << "frame " << i;
        EXPECT_EQ(back->frames[i].control, a.frames[i].control) << "frame " << i;
    }
    // Compares the whole model, including the tables, the interlace flag and the trailing comment.
    // The checks before it show which part differs when this one fails.
    EXPECT_EQ(*back, a);
}

TEST(GifAnimation, FramesShareOneTableWherePossible)
{
    GifAnimation a = sample();
    a.frames[0].localPalette = a.globalPalette;  // the same as the global table
    // shareColourTables changes the animation in place, so the comparison below needs a copy from
    // before the call.
    const GifAnimation before = a;
    shareColourTables(a);
    for (const GifFrame& f : a.frames)
        EXPECT_TRUE(f.localPalette.empty());
    EXPECT_LE(a.globalPalette.size(), 256u);
    // Every pixel shows the colour it showed before; transparent pixels stay transparent.
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const GifFrame& was = before.frames[i];
        const GifFrame& now = a.frames[i];
        // Indices are bytes from 0 to 255, so -1 matches no pixel of a frame without a transparent
        // index.
        const int wasClear = was.control ? was.control->transparentIndex : -1;
        const int nowClear = now.control ? now.control->transparentIndex : -1;
        for (std::size_t p = 0; p < was.indices.size(); ++p) {
            if (was.indices[p] == wasClear) {
                EXPECT_EQ(now.indices[p], nowClear);
                continue;
            }
            // An opaque pixel must not end up on the frame's new transparent index, or it would
            // disappear.
            EXPECT_NE(now.indices[p], nowClear);
            // Colours are compared and not indices, since an index may change when a frame moves
            // to the shared table.
            EXPECT_EQ(a.paletteOf(now)[now.indices[p]], before.paletteOf(was)[was.indices[p]]) << i << "/" << p;
        }
    }
    // The background is also stored as an index, so it must still lead to the same green after the
    // tables are merged.
    EXPECT_EQ(a.backgroundColour(), 0xFF00FF00u);
    auto back = readGifAnimation(written(a));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frames[1].indices, a.frames[1].indices);

    // Too many colours together: each frame keeps its own table.
    GifAnimation wide;
    wide.screenWidth = 16;
    wide.screenHeight = 16;
    for (int k = 0; k < 2; ++k) {
        GifFrame f;
        f.width = f.height = 16;
        for (int i = 0; i < 256; ++i) {
            // The two frames differ in green, 0 against 100, so together they have 512 different
            // colours, twice what one table can hold.
            f.localPalette.push_back(argb(255, i, k * 100, 7));
            f.indices.push_back(std::uint8_t(i));
        }
        wide.frames.push_back(f);
    }
    shareColourTables(wide);
    EXPECT_EQ(wide.frames[1].localPalette.size(), 256u);
}

TEST(GifAnimation, ReadsAFileMadeByAnotherProgram)
{
    // ImageMagick (-delay 25 -loop 3): three 12x10 frames, red, lime, blue; its
    // "-loop 3" (play three times) is stored as the repeat count 2.
    auto a = readGifAnimation(test::fixtureBytes("gif/imagemagick_anim3.gif"));
    ASSERT_TRUE(a) << a.error().message;
    // The loop below reads frames 0 to 2, so a wrong count has to end the test here.
    ASSERT_EQ(a->frames.size(), 3u);
    EXPECT_EQ(a->loopCount(), 2);
    const std::uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < 3; ++i) {
        const GifFrame& f = a->frames[std::size_t(i)];
        ASSERT_TRUE(f.control);
        EXPECT_EQ(f.control->delay, 25);
        EXPECT_EQ(a->paletteOf(f)[f.indices[0]], colours[i]) << i;
    }
}

TEST(GifAnimation, EveryPrefixFailsCleanly)
{
    const auto good = written(sample());
    // The loop ends with the prefix that is two bytes short. The file that lacks only its last
    // byte is the "no trailer" case in gifAnimationBrokenFiles().
    for (std::size_t n = 0; n < good.size() - 1; ++n)
        EXPECT_FALSE(readGifAnimation(std::span(good.data(), n))) << "prefix " << n;
}

}  // namespace

namespace codecs {

std::vector<test::BrokenFile> gifAnimationBrokenFiles()
{
    const auto good = written(sample());
    // A frame that claims 65535 x 65535 pixels in a few bytes.
    std::vector<std::uint8_t> huge = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                      0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80,
                                      0, 0, 0, 255, 255, 255, 2, 2, 0x44, 0x01, 0, 0x3B};
    // Reduces the result to a Status: the case list needs to know whether reading failed and with
    // which error, not the animation itself.
    const auto readAll = [](std::span<const std::uint8_t> bytes, const Limits& limits) -> Status {
        auto animation = readGifAnimation(bytes, limits);
        if (!animation)
            return animation.error();
        return Status::success();
    };
    // The first 13 bytes are the 6-byte signature and the 7-byte screen descriptor, so "screen
    // only" ends just before the global colour table.
    return test::brokenFiles("gif_animation", readAll, {
        {"five bytes", "", {'G', 'I', 'F', '8', '9'}},
        {"screen only", "", std::vector<std::uint8_t>(good.begin(), good.begin() + 13)},
        {"cut in the second frame", "", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"no trailer", "", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"huge frame", "", huge},
    });
}

}  // namespace codecs
}  // namespace vantelo
