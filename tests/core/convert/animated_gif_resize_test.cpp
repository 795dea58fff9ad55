// The frame-wise resize of animated GIFs through the conversion job.
#include "convert/animated_gif_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "convert/job_runner.h"
#include "imagefiles/gif_animation.h"
#include "imagefiles/gif_composer.h"
#include "test_images.h"

namespace vantelo {
namespace {

class LinesSink : public JobSink {
public:
    void addmsg(const std::string& text, LogKind kind) override { lines.push_back({text, kind}); }
    bool has(const std::string& text, LogKind kind) const
    {
        for (const auto& [t, k] : lines)
            if (t == text && k == kind)
                return true;
        return false;
    }
    std::vector<std::pair<std::string, LogKind>> lines;
};

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// A frame of 2 x 2 blocks, so a 50 % box reduction keeps each block's colour.
GifFrame blockFrame(int left, int top, int width, int height, int seed, int delay, int transparent = -1)
{
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.indices.push_back(std::uint8_t((x / 2 + y / 2 + seed) % 3));
    f.control = GifControl{GifDisposal::Keep, false, delay, transparent};
    return f;
}

// 20 x 10 screen: a full frame, a partial frame at (4, 2), another full frame.
GifAnimation sampleAnimation()
{
    GifAnimation a;
    a.screenWidth = 20;
    a.screenHeight = 10;
    a.backgroundIndex = 3;
    a.globalPalette = {kRed, kGreen, kBlue, kWhite};
    a.frames = {blockFrame(0, 0, 20, 10, 0, 10), blockFrame(4, 2, 8, 6, 1, 20, 0), blockFrame(0, 0, 20, 10, 2, 30)};
    a.frames[0].extensions = {GifExtension::comment("source comment"), GifExtension::looping(3)};
    return a;
}

void writeAnimation(const std::string& path, const GifAnimation& animation)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(writeGifAnimation(f, animation));
    std::fclose(f);
}

struct GifRun {
    bool allSucceeded = false;
    LinesSink sink;
};

void runResize(ConversionJob& job, const std::string& source, const std::string& folder, GifRun& run)
{
    job.files = {source};
    job.targetFolder = folder;
    job.formatOverride = false;
    job.operation = OperationKind::Resize;
    job.pauses = false;
    ConversionWorker worker(job, run.sink);
    TransProc(job, worker);
    run.allSucceeded = job.allSucceeded;
}

TEST(ResizeAnimatedGif, HalfSizeKeepsFramesDelaysAndLoopCount)
{
    test::TempDir in, out;
    writeAnimation(in.file("anim.gif"), sampleAnimation());
    ConversionJob job;
    job.resize.percent = 5000;
    job.resize.resampler = 0;  // box: whole blocks keep their colours
    GifRun run;
    runResize(job, in.file("anim.gif"), out.path(), run);
    ASSERT_TRUE(run.allSucceeded);
    EXPECT_TRUE(run.sink.has("변환 중...", LogKind::Progress));

    auto result = readGifAnimation(test::readFile(out.file("anim.gif")));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->screenWidth, 10);
    EXPECT_EQ(result->screenHeight, 5);
    ASSERT_EQ(result->frames.size(), 3u);
    EXPECT_EQ(result->loopCount(), 3);
    const auto& first = result->frames[0];
    EXPECT_NE(std::find(first.extensions.begin(), first.extensions.end(),
                        GifExtension::comment("Converted by Vantelo!")),
              first.extensions.end());
    EXPECT_EQ(std::find(first.extensions.begin(), first.extensions.end(), GifExtension::comment("source comment")),
              first.extensions.end());
    const int delays[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(result->frames[i].control);
        EXPECT_EQ(result->frames[i].control->delay, delays[i]);
        EXPECT_EQ(result->frames[i].control->transparentIndex, -1);
    }
    // The partial frame's rectangle, (4, 2) 8 x 6, becomes exactly the pixels
    // whose taps read it: (2, 1) 4 x 3 for the 2 x 2 box.
    const GifFrame& partial = result->frames[1];
    EXPECT_EQ(partial.left, 2);
    EXPECT_EQ(partial.top, 1);
    EXPECT_EQ(partial.width, 4);
    EXPECT_EQ(partial.height, 3);

    // Pixels: each 2 x 2 block became one pixel of its colour.
    const GifAnimation source = sampleAnimation();
    for (int f : {0, 2}) {
        const GifFrame& frame = result->frames[std::size_t(f)];
        const auto& palette = result->paletteOf(frame);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x) {
                const int sourceIndex = source.frames[std::size_t(f)].indices[std::size_t(2 * y * 20 + 2 * x)];
                EXPECT_EQ(palette[frame.indices[std::size_t(y * 10 + x)]] | 0xFF000000u,
                          source.globalPalette[std::size_t(sourceIndex)])
                    << "frame " << f << " pixel " << x << "," << y;
            }
    }
    // Where the partial frame is transparent (index 0) the full frame before it shows through.
    const auto& palette = result->paletteOf(partial);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const int own = source.frames[1].indices[std::size_t(2 * y * 8 + 2 * x)];
            const int under = source.frames[0].indices[std::size_t((2 * y + 2) * 20 + 2 * x + 4)];
            const std::uint32_t expected = source.globalPalette[std::size_t(own == 0 ? under : own)];
            EXPECT_EQ(palette[partial.indices[std::size_t(y * 4 + x)]] | 0xFF000000u, expected)
                << "partial pixel " << x << "," << y;
        }
}

// What a viewer shows after each frame of a GIF whose frames are opaque and keep
// what they cover (the resized files are made so).
std::vector<std::vector<std::uint32_t>> shownFrames(const GifAnimation& a)
{
    std::vector<std::uint32_t> screen(std::size_t(a.screenWidth * a.screenHeight), 0);
    std::vector<std::vector<std::uint32_t>> shown;
    for (const GifFrame& f : a.frames) {
        const auto& palette = a.paletteOf(f);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                screen[std::size_t((f.top + y) * a.screenWidth + f.left + x)] =
                    palette[f.indices[std::size_t(y * f.width + x)]] | 0xFF000000u;
        shown.push_back(screen);
    }
    return shown;
}

GifFrame solidFrame(int left, int top, int index, GifDisposal disposal)
{
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = f.height = 4;
    f.indices.assign(16, std::uint8_t(index));
    f.control = GifControl{disposal, false, 5, -1};
    return f;
}

TEST(ResizeAnimatedGif, FramesPlayAsTheSourceDoesWhateverTheirDisposal)
{
    test::TempDir in, out;
    GifAnimation a = sampleAnimation();
    a.frames = {blockFrame(0, 0, 20, 10, 0, 10), solidFrame(0, 0, 2, GifDisposal::RestoreBackground),
                solidFrame(12, 4, 1, GifDisposal::RestorePrevious), solidFrame(16, 0, 0, GifDisposal::Keep)};
    writeAnimation(in.file("anim.gif"), a);
    ConversionJob job;
    job.resize.percent = 5000;
    job.resize.resampler = 0;
    GifRun run;
    runResize(job, in.file("anim.gif"), out.path(), run);
    ASSERT_TRUE(run.allSucceeded);
    auto result = readGifAnimation(test::readFile(out.file("anim.gif")));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->frames.size(), 4u);

    // The source as a viewer shows it, 2 x 2 blocks taken as one pixel.
    auto sourceAt = [&](std::size_t frame, int x, int y) -> std::uint32_t {
        const auto& base = a.frames[0].indices;
        std::uint32_t c = a.globalPalette[base[std::size_t(y * 20 + x)]];
        const bool inFirst = x < 4 && y < 4, inSecond = x >= 12 && x < 16 && y >= 4 && y < 8;
        const bool inThird = x >= 16 && y < 4;
        if (frame >= 1 && inFirst)
            c = frame == 1 ? kBlue : kWhite;  // then restored to the background
        if (frame == 2 && inSecond)
            c = kGreen;  // then restored to what was there before
        if (frame >= 3 && inThird)
            c = kRed;
        return c;
    };
    const auto shown = shownFrames(*result);
    for (std::size_t f = 0; f < 4; ++f)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(shown[f][std::size_t(y * 10 + x)], sourceAt(f, 2 * x, 2 * y))
                    << "frame " << f << " pixel " << x << "," << y;
}

TEST(ResizeAnimatedGif, PartialFramesLandBetweenTheBars)
{
    // 20 x 10 into 40 x 40 with the ratio kept: the picture 40 x 20 between
    // bars of 10 rows. The box enlargement makes each pixel a 2 x 2 block, so
    // every shown frame is the source's shown frame, blown up, between bars.
    test::TempDir in, out;
    GifAnimation a = sampleAnimation();
    a.frames = {blockFrame(0, 0, 20, 10, 0, 10), solidFrame(0, 0, 2, GifDisposal::RestoreBackground),
                solidFrame(12, 4, 1, GifDisposal::RestorePrevious), solidFrame(16, 6, 0, GifDisposal::Keep)};
    writeAnimation(in.file("anim.gif"), a);
    ConversionJob job;
    job.resize.byPixels = true;
    job.resize.width = job.resize.height = 40;
    job.resize.keepRatio = true;
    job.resize.resampler = 0;
    job.resize.blankColour = 0xFFFFFF;
    GifRun run;
    runResize(job, in.file("anim.gif"), out.path(), run);
    ASSERT_TRUE(run.allSucceeded);
    auto result = readGifAnimation(test::readFile(out.file("anim.gif")));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->frames.size(), 4u);
    const auto shown = shownFrames(*result);
    GifComposer source(a, kWhite);
    for (std::size_t f = 0; f < 4; ++f) {
        ASSERT_TRUE(source.next());
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::uint32_t expected = y < 10 || y >= 30 ? kWhite : source.screen().pixel(x / 2, (y - 10) / 2);
                ASSERT_EQ(shown[f][std::size_t(y * 40 + x)], expected) << "frame " << f << " pixel " << x << "," << y;
            }
        // After the first, a frame is the blown-up change of its step.
        const GifRect change = source.changeOf(int(f));
        const GifFrame& written = result->frames[f];
        if (f > 0)
            EXPECT_EQ((GifRect{written.left, written.top, written.left + written.width, written.top + written.height}),
                      (GifRect{2 * change.left, 10 + 2 * change.top, 2 * change.right, 10 + 2 * change.bottom}))
                << "frame " << f;
    }
}

// A screen of 16384 x 16384 with 200 one-pixel frames: each in a corner of
// its own that the next one clears (the whole screen changes at every step),
// or all kept in one place (one pixel changes).
GifAnimation hugeScreen(bool clearing)
{
    GifAnimation a;
    a.screenWidth = a.screenHeight = 16384;
    a.globalPalette = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 200; ++i) {
        GifFrame f;
        f.left = f.top = clearing && i % 2 ? 16383 : 0;
        f.width = f.height = 1;
        f.indices = {std::uint8_t(i % 4)};
        f.control = GifControl{clearing ? GifDisposal::RestoreBackground : GifDisposal::Keep, false, 5, -1};
        a.frames.push_back(f);
    }
    return a;
}

TEST(ResizeAnimatedGif, WorkIsBoundedByWhatTheFramesHold)
{
    ResizeParams half;
    half.percent = 5000;
    auto kept = gifResizeWork(hugeScreen(false), half);
    ASSERT_TRUE(kept) << kept.error().message;
    auto clearing = gifResizeWork(hugeScreen(true), half);
    ASSERT_TRUE(clearing) << clearing.error().message;
    // One whole screen read and made once; the other 199 steps a few pixels.
    const std::uint64_t once = (std::uint64_t(1) << 28) + 2 * (std::uint64_t(1) << 26);
    EXPECT_GE(kept->needed, once);
    EXPECT_LT(kept->needed, once + 200 * 100);
    EXPECT_LE(kept->needed, kept->allowed);
    EXPECT_GT(clearing->needed, 100 * once);
    EXPECT_GT(clearing->needed, clearing->allowed);
}

TEST(ResizeAnimatedGif, SmallChangesOnABigScreenAreWrittenSmall)
{
    test::TempDir in, out;
    GifAnimation a;
    a.screenWidth = a.screenHeight = 4096;
    a.globalPalette = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 30; ++i) {
        GifFrame f;
        f.left = 100 * i;
        f.top = 50 * i;
        f.width = f.height = i == 0 ? 4096 : 1;
        f.indices.assign(std::size_t(f.width) * std::size_t(f.height), std::uint8_t(i % 4));
        f.control = GifControl{GifDisposal::Keep, false, 5, -1};
        a.frames.push_back(f);
    }
    writeAnimation(in.file("big.gif"), a);
    ConversionJob job;
    job.resize.percent = 2500;
    job.resize.resampler = kResampleLanczos;
    GifRun run;
    runResize(job, in.file("big.gif"), out.path(), run);
    ASSERT_TRUE(run.allSucceeded);
    auto result = readGifAnimation(test::readFile(out.file("big.gif")));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->frames.size(), 30u);
    EXPECT_EQ(result->frames[0].width, 1024);
    for (std::size_t f = 1; f < 30; ++f) {
        const GifFrame& frame = result->frames[f];
        // Lanczos reaches three pixels, widened four times on reduction: 12
        // source pixels either side, about seven pixels around the spot.
        EXPECT_LE(frame.width, 7) << f;
        EXPECT_LE(frame.height, 7) << f;
        const int x = 25 * int(f), y = 50 * int(f) / 4;
        EXPECT_TRUE(frame.left <= x && x < frame.left + frame.width) << f;
        EXPECT_TRUE(frame.top <= y && y < frame.top + frame.height) << f;
    }
}

TEST(ResizeAnimatedGif, SameSizeCopiesTheFileUnchanged)
{
    test::TempDir in, out;
    writeAnimation(in.file("anim.gif"), sampleAnimation());
    for (bool byPixels : {false, true}) {
        ConversionJob job;
        job.resize.byPixels = byPixels;
        job.resize.width = 20;
        job.resize.height = 10;
        GifRun run;
        runResize(job, in.file("anim.gif"), out.path(), run);
        ASSERT_TRUE(run.allSucceeded);
    }
    EXPECT_EQ(test::readFile(out.file("anim.gif")), test::readFile(in.file("anim.gif")));
    EXPECT_EQ(test::readFile(out.file("anim[0].gif")), test::readFile(in.file("anim.gif")));
}

TEST(ResizeAnimatedGif, RefusedFilesSayWhyAndWriteNothing)
{
    GifAnimation interlaced = sampleAnimation();
    interlaced.frames[2].interlaced = true;
    struct Case {
        GifAnimation animation;
        const char* line;
    };
    // The huge clearing screen is refused before anything is composed.
    const Case cases[] = {{interlaced, "Error : Interlaced GIF"},
                          {hugeScreen(true), "오류 : GIF 애니메이션이 너무 큽니다"}};
    for (const Case& c : cases) {
        test::TempDir in, out;
        writeAnimation(in.file("anim.gif"), c.animation);
        ConversionJob job;
        job.resize.percent = 5000;
        GifRun run;
        runResize(job, in.file("anim.gif"), out.path(), run);
        EXPECT_FALSE(run.allSucceeded) << c.line;
        EXPECT_TRUE(run.sink.has(c.line, LogKind::Error)) << c.line;
        EXPECT_TRUE(test::listFolder(out.path()).empty()) << c.line;
    }
}

TEST(ResizeAnimatedGif, BlankColourBarsCanBeTransparentAndTheJobKeepsItsColour)
{
    test::TempDir in, out;
    writeAnimation(in.file("anim.gif"), sampleAnimation());
    struct Case {
        bool useBackground, transparentBlank;
        std::uint32_t blankSeen;  // the bars' colour in the result when they are not transparent
        bool transparent;
    };
    // The background colour (index 3) is white; the job's blank colour blue.
    const Case cases[] = {{false, false, kBlue, false}, {true, false, kWhite, false}, {false, true, kBlue, true},
                          {true, true, kWhite, true}};
    for (const Case& c : cases) {
        ConversionJob job;
        job.resize.byPixels = true;
        job.resize.width = 20;
        job.resize.height = 20;  // bars of 5 rows above and below
        job.resize.keepRatio = true;
        job.resize.resampler = 0;
        job.resize.blankColour = 0x0000FF;
        job.resize.gifUseBackground = c.useBackground;
        job.resize.gifTransparentBlank = c.transparentBlank;
        GifRun run;
        runResize(job, in.file("anim.gif"), out.path(), run);
        ASSERT_TRUE(run.allSucceeded);
        EXPECT_EQ(job.resize.blankColour, 0x0000FFu);
        const std::string name = test::listFolder(out.path()).back();
        auto result = readGifAnimation(test::readFile(out.file(name)));
        ASSERT_TRUE(result);
        const GifFrame& frame = result->frames[0];
        ASSERT_EQ(frame.width, 20);
        ASSERT_EQ(frame.height, 20);
        const int barIndex = frame.indices[0];
        // A transparent entry's colour is not shown (the writer may reuse it).
        if (c.transparent)
            EXPECT_EQ(frame.control->transparentIndex, barIndex);
        else
            EXPECT_EQ(result->paletteOf(frame)[std::size_t(barIndex)] | 0xFF000000u, c.blankSeen);
        std::filesystem::remove(out.file(name));
    }
}

}  // namespace
}  // namespace vantelo
