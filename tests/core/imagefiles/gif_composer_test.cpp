// Composing GIF frames on the logical screen: disposal, transparency, clipping
// and the rectangles each step changes.
#include "imagefiles/gif_composer.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "test_images.h"

namespace vantelo {

// Stays outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup,
// which searches the namespace of GifRect but not an unnamed one inside it.
void PrintTo(const GifRect& r, std::ostream* os)
{
    *os << "{" << r.left << "," << r.top << " - " << r.right << "," << r.bottom << "}";
}

namespace {

// The five colours are all different, and none is 0, the blank colour of most tests, so charOf()
// can tell every one of them apart.
constexpr std::uint32_t kRed = 0xFFE01010u, kGreen = 0xFF10C020u, kBlue = 0xFF2030E0u, kWhite = 0xFFF0F0F0u,
                        kYellow = 0xFFE0E010u;
constexpr int kTransparent = 4;  // the yellow entry; frames with a control block mark it transparent
constexpr int kScreenWidth = 4, kScreenHeight = 3;

// Pictures as text, rows split by '/'. In a frame: R G B W are palette
// entries 0..3, '.' the transparent index, '?' an index past the table's end.
// On the screen: the colours, '.' the blank colour, 'Y' the transparent entry
// drawn, '#' anything else.
std::uint8_t indexOf(char c)
{
    switch (c) {
    case 'R': return 0;
    case 'G': return 1;
    case 'B': return 2;
    case 'W': return 3;
    case '.': return kTransparent;
    // Entry 9 lies beyond the five entries of the palette. Any character not listed above ends up
    // here too, not just '?'.
    default: return 9;
    }
}

char charOf(std::uint32_t pixel, std::uint32_t blank)
{
    // The blank colour is checked first, so the same function works for a blank of 0 and for an
    // opaque one.
    if (pixel == blank)
        return '.';
    switch (pixel) {
    case kRed: return 'R';
    case kGreen: return 'G';
    case kBlue: return 'B';
    case kWhite: return 'W';
    case kYellow: return 'Y';
    default: return '#';
    }
}

std::string pictureOf(const Bitmap& screen, std::uint32_t blank)
{
    std::string s;
    for (int y = 0; y < screen.height(); ++y) {
        // The slash goes between rows and not after the last, so a 4 x 3 screen gives 14
        // characters, written like the expected pictures.
        if (y)
            s += '/';
        for (int x = 0; x < screen.width(); ++x)
            s += charOf(screen.pixel(x, y), blank);
    }
    return s;
}

struct FrameLayout {
    int left, top, width, height;
    const char* pixels;
    // The disposal also decides about transparency: only frames that have one get a control block,
    // and only the control block names a transparent index.
    std::optional<GifDisposal> disposal;  // nothing: no control block at all
};

GifFrame makeFrame(const FrameLayout& layout)
{
    GifFrame f;
    f.left = layout.left;
    f.top = layout.top;
    f.width = layout.width;
    f.height = layout.height;
    for (const char* p = layout.pixels; *p; ++p)
        if (*p != '/')
            f.indices.push_back(indexOf(*p));
    // Catches a picture whose text does not match the size given beside it, which would otherwise
    // look like a failure of the composer.
    EXPECT_EQ(f.indices.size(), std::size_t(layout.width * layout.height)) << layout.pixels;
    if (layout.disposal)
        f.control = GifControl{*layout.disposal, false, 10, kTransparent};
    return f;
}

GifAnimation makeAnimation(const std::vector<FrameLayout>& frames)
{
    GifAnimation a;
    a.screenWidth = kScreenWidth;
    a.screenHeight = kScreenHeight;
    // Frames use this table unless a test gives them their own. Entry 4 is yellow, so a
    // transparent index that is drawn by mistake shows up as 'Y'.
    a.globalPalette = {kRed, kGreen, kBlue, kWhite, kYellow};
    for (const FrameLayout& layout : frames)
        a.frames.push_back(makeFrame(layout));
    return a;
}

struct Step {
    FrameLayout frame;
    // A frame's own disposal is not visible yet in this picture. It takes effect when the next
    // frame is drawn.
    const char* screen;  // after the frame is drawn
    // Covers what the previous frame's disposal restored as well as what this frame drew. In
    // RestoreBackgroundClearsToBlank the third step clears {2,1,4,3} and draws at (1,0), which
    // gives {1,0,4,3}. Right and bottom are exclusive.
    GifRect changed;
};

struct ComposeCase {
    const char* name;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const ComposeCase& c) { return os << c.name; }

// The first step of each case expects this rectangle, however small its frame is, because the
// blank screen is new as well.
constexpr GifRect kWhole{0, 0, kScreenWidth, kScreenHeight};
constexpr auto kKeep = GifDisposal::Keep, kBackground = GifDisposal::RestoreBackground,
               kPrevious = GifDisposal::RestorePrevious, kUnspecified = GifDisposal::Unspecified;

// RestorePreviousInARow shows the order of work. The second frame turns "RR.." into "RGG.". Before
// the third is drawn the row goes back to "RR..", so its transparent pixels show "BR.B" and no
// green. The fourth step restores the row once more and adds W below it. The jump test picks a
// case by its position here, so a new case belongs at the end.
const ComposeCase kCases[] = {
    {"Keep",
     {{{0, 0, 4, 3, "RRRR/RRRR/RRRR", kKeep}, "RRRR/RRRR/RRRR", kWhole},
      {{1, 1, 2, 1, "GG", kKeep}, "RRRR/RGGR/RRRR", {1, 1, 3, 2}},
      {{3, 0, 1, 1, "B", kKeep}, "RRRB/RGGR/RRRR", {3, 0, 4, 1}}}},
    {"UnspecifiedAndNoControlKeep",
     {{{0, 0, 2, 2, "RR/RR", kUnspecified}, "RR../RR../....", kWhole},
      // Without a control block nothing is transparent: index 4 is drawn.
      {{1, 1, 2, 1, "G.", std::nullopt}, "RR../RGY./....", {1, 1, 3, 2}},
      {{3, 2, 1, 1, "B", kKeep}, "RR../RGY./...B", {3, 2, 4, 3}}}},
    {"RestoreBackgroundClearsToBlank",
     {{{0, 0, 2, 2, "RR/RR", kKeep}, "RR../RR../....", kWhole},
      {{2, 1, 2, 2, "GG/GG", kBackground}, "RR../RRGG/..GG", {2, 1, 4, 3}},
      {{1, 0, 1, 1, "B", kKeep}, "RB../RR../....", {1, 0, 4, 3}},
      {{0, 2, 1, 1, "W", kKeep}, "RB../RR../W...", {0, 2, 1, 3}}}},
    {"RestoreBackgroundOfTheWholeScreen",
     {{{0, 0, 4, 3, "RRRR/RRRR/RRRR", kBackground}, "RRRR/RRRR/RRRR", kWhole},
      {{1, 1, 1, 1, "G", kKeep}, "..../.G../....", kWhole}}},
    {"RestorePreviousGivesBackTheScreenBefore",
     {{{0, 0, 4, 3, "RRRR/RRRR/RRRR", kKeep}, "RRRR/RRRR/RRRR", kWhole},
      {{1, 0, 2, 2, "GG/G.", kPrevious}, "RGGR/RGRR/RRRR", {1, 0, 3, 2}},
      {{3, 2, 1, 1, "B", kKeep}, "RRRR/RRRR/RRRB", {1, 0, 4, 3}},
      // Restoring is done once: the frame after keeps what is there.
      {{0, 2, 1, 1, "W", kKeep}, "RRRR/RRRR/WRRB", {0, 2, 1, 3}}}},
    {"RestorePreviousInARow",
     {{{0, 0, 2, 1, "RR", kKeep}, "RR../..../....", kWhole},
      {{1, 0, 2, 1, "GG", kPrevious}, "RGG./..../....", {1, 0, 3, 1}},
      {{0, 0, 4, 1, "B..B", kPrevious}, "BR.B/..../....", {0, 0, 4, 1}},
      {{0, 1, 1, 1, "W", kKeep}, "RR../W.../....", {0, 0, 4, 2}}}},
    {"RestorePreviousOfTheFirstFrameIsBlank",
     {{{0, 0, 2, 1, "RR", kPrevious}, "RR../..../....", kWhole},
      {{3, 2, 1, 1, "G", kKeep}, "..../..../...G", {0, 0, 4, 3}}}},
    {"TransparentAndUnknownIndicesLeaveTheScreen",
     {{{0, 0, 4, 3, "RRRR/RRRR/RRRR", kKeep}, "RRRR/RRRR/RRRR", kWhole},
      {{0, 0, 4, 3, "G.G./.?../G...", kKeep}, "GRGR/RRRR/GRRR", kWhole}}},
    {"TransparentPixelsOfARestoredFrame",
     {{{0, 0, 3, 1, "RRR", kKeep}, "RRR./..../....", kWhole},
      {{0, 0, 4, 2, ".G../B..W", kBackground}, "RGR./B..W/....", {0, 0, 4, 2}},
      // The whole rectangle is cleared, transparent pixels included.
      {{3, 2, 1, 1, "G", kKeep}, "..../..../...G", {0, 0, 4, 3}}}},
    {"FramesReachingOutsideAreClipped",
     {{{2, 1, 3, 3, "GGG/GGG/GGG", kKeep}, "..../..GG/..GG", kWhole},
      {{-1, -1, 2, 2, "BB/BW", kKeep}, "W.../..GG/..GG", {0, 0, 1, 1}},
      {{5, 0, 2, 2, "RR/RR", kBackground}, "W.../..GG/..GG", {}},
      {{0, 2, 1, 1, "R", kKeep}, "W.../..GG/R.GG", {0, 2, 1, 3}},
      {{3, 2, 2, 2, "BB/BB", kBackground}, "W.../..GG/R.GB", {3, 2, 4, 3}},
      {{0, 0, 1, 1, "R", kPrevious}, "R.../..GG/R.G.", {0, 0, 4, 3}},
      {{-2, 1, 3, 1, "WWB", kKeep}, "W.../B.GG/R.G.", {0, 0, 1, 2}}}},
    // Far outside the screen: nothing is drawn or restored, and nothing is
    // pointed at (a fuzzed file had a frame at x = 58853 on a 5-pixel screen).
    {"FramesFarOutsideDrawNothing",
     {{{0, 0, 1, 1, "R", kKeep}, "R.../..../....", kWhole},
      {{1000, 1, 2, 1, "GG", kBackground}, "R.../..../....", {}},
      {{1, 1000, 1, 2, "B/B", kPrevious}, "R.../..../....", {}},
      {{1, 1, 1, 1, "W", kKeep}, "R.../.W../....", {1, 1, 2, 2}}}},
};

class GifComposerSteps : public testing::TestWithParam<ComposeCase> {};

TEST_P(GifComposerSteps, ScreenAndChangedRectangleAfterEachFrame)
{
    std::vector<FrameLayout> layouts;
    for (const Step& s : GetParam().steps)
        layouts.push_back(s.frame);
    const GifAnimation animation = makeAnimation(layouts);
    // The second argument is the blank colour, here fully transparent black, and pictureOf() needs
    // the same value to print it as '.'.
    GifComposer composer(animation, 0);
    // Before the first frame is drawn the index is -1, so the first next() leads to frame 0.
    EXPECT_EQ(composer.frameIndex(), -1);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        auto changed = composer.next();
        ASSERT_TRUE(changed) << changed.error().message;
        EXPECT_EQ(composer.frameIndex(), int(i));
        EXPECT_EQ(pictureOf(composer.screen(), 0), GetParam().steps[i].screen) << "frame " << i;
        const GifRect& expected = GetParam().steps[i].changed;
        // An empty rectangle is checked with empty() because its coordinates carry no meaning, and
        // different ones can describe the same empty area.
        if (expected.empty())
            EXPECT_TRUE(changed->empty()) << "frame " << i;
        else
            EXPECT_EQ(*changed, expected) << "frame " << i;
    }
    // After the last frame next() fails and does not start over. The index stays on the last
    // frame.
    EXPECT_FALSE(composer.next());
    EXPECT_EQ(composer.frameIndex(), int(layouts.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(Disposal, GifComposerSteps, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything that changed between two screens lies inside the rectangle.
bool changesInside(const Bitmap& before, const Bitmap& after, const GifRect& r)
{
    // Works in one direction only: a changed pixel outside the rectangle fails, while a rectangle
    // larger than the change passes.
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y) && !(x >= r.left && x < r.right && y >= r.top && y < r.bottom))
                return false;
    return true;
}

TEST(GifComposer, JumpsForwardAndBackAsIfPlayedInOrder)
{
    // Of its frame at (-1,-1) only the lower right pixel W reaches the screen, at (0,0). Of the
    // one at (-2,1) only the last pixel B does, at (0,1).
    const auto& steps = kCases[9].steps;  // the clipping case: every disposal, frames outside
    std::vector<FrameLayout> layouts;
    for (const Step& s : steps)
        layouts.push_back(s.frame);
    const GifAnimation animation = makeAnimation(layouts);
    GifComposer composer(animation, 0);
    // Covers a first draw in the middle, a repeat of the same frame, jumps forward over several
    // frames, single steps and jumps back, including one to frame 0.
    const int order[] = {2, 5, 5, 1, 6, 0, 4, 3, 6};
    for (int index : order) {
        // The composer redraws its screen in place, so the comparison needs a copy from before the
        // call. If there is no screen yet, a blank one of the same size takes its place.
        const Bitmap before =
            composer.screen().empty() ? Bitmap::filled(4, 3, 0).take() : composer.screen().clone().take();
        const int from = composer.frameIndex();
        auto changed = composer.drawFrame(index);
        ASSERT_TRUE(changed) << changed.error().message;
        EXPECT_EQ(composer.frameIndex(), index);
        // The expected picture belongs to the frame alone and not to the way it was reached, so
        // the pictures of in-order playing apply here too.
        EXPECT_EQ(pictureOf(composer.screen(), 0), steps[std::size_t(index)].screen) << "frame " << index;
        EXPECT_TRUE(changesInside(before, composer.screen(), *changed)) << from << " -> " << index;
        // Drawing the current frame again changes nothing. Going back reports the whole screen,
        // and a forward jump only has to pass changesInside().
        if (index == from) {
            EXPECT_TRUE(changed->empty());
        } else if (index < from) {
            EXPECT_EQ(*changed, kWhole);
        }
    }
    // The case has seven frames, 0 to 6, so both -1 and 7 are out of range. A refused index leaves
    // the composer on frame 6.
    EXPECT_FALSE(composer.drawFrame(-1));
    EXPECT_FALSE(composer.drawFrame(7));
    EXPECT_EQ(composer.frameIndex(), 6);
}

TEST(GifComposer, ResetStartsAgainFromTheBlankScreen)
{
    // Frame 0 restores what was there before it, which is the blank screen, so G then stands
    // alone. G is cleared in turn before B is drawn. A saved screen left over from the first round
    // would show up in the second picture.
    const GifAnimation animation = makeAnimation(
        {{0, 0, 4, 3, "RRRR/RRRR/RRRR", kPrevious}, {1, 1, 1, 1, "G", kBackground}, {0, 0, 1, 1, "B", kKeep}});
    GifComposer composer(animation, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(composer.next());
    composer.reset();
    // After a reset the composer is back at -1 but keeps a blank screen of the full size, which
    // the next line reads.
    EXPECT_EQ(composer.frameIndex(), -1);
    EXPECT_EQ(pictureOf(composer.screen(), 0), "..../..../....");
    // Nothing of the first round (the saved screen of frame 0 included) carries over.
    for (const char* expected : {"RRRR/RRRR/RRRR", "..../.G../....", "B.../..../...."}) {
        auto changed = composer.next();
        ASSERT_TRUE(changed);
        EXPECT_EQ(pictureOf(composer.screen(), 0), expected);
    }
}

TEST(GifComposer, OpaqueBlankColourFillsTheScreenAndRestoredBackgrounds)
{
    // A blank with full alpha, so the screen must stay opaque where nothing is drawn and where a
    // frame has been removed.
    constexpr std::uint32_t kBlank = 0xFF204060u;
    const GifAnimation animation =
        makeAnimation({{1, 0, 2, 2, "G./GG", kBackground}, {0, 2, 1, 1, "B", kKeep}});
    GifComposer composer(animation, kBlank);
    ASSERT_TRUE(composer.next());
    EXPECT_EQ(pictureOf(composer.screen(), kBlank), ".G../.GG./....");
    EXPECT_EQ(composer.screen().pixel(2, 0), kBlank);  // transparent: the blank shows
    ASSERT_TRUE(composer.next());
    // The first frame's rectangle is cleared to the blank colour that was passed in, including the
    // pixel that was transparent.
    EXPECT_EQ(pictureOf(composer.screen(), kBlank), "..../..../B...");
    // Looks at the alpha directly, since pictureOf() would show a see-through pixel only as '#'.
    for (std::size_t i = 0; i < composer.screen().pixelCount(); ++i)
        EXPECT_EQ(alphaOf(composer.screen().data()[i]), 0xFFu);
}

TEST(GifComposer, ColoursComeOpaqueFromTheFramesOwnTable)
{
    GifAnimation animation = makeAnimation({{0, 0, 2, 1, "RG", kKeep}, {2, 0, 2, 1, "RG", kKeep}});
    animation.globalPalette[0] = 0x00112233u;  // an entry without alpha is drawn opaque
    // The same indices 0 and 1 now lead to other colours in the second frame, while the first
    // still uses the global table.
    animation.frames[1].localPalette = {0xFF445566u, 0xFF778899u};
    GifComposer composer(animation, 0);
    // Jumping straight to frame 1 draws frame 0 on the way, which is why the pixels 0 and 1 below
    // have its colours.
    ASSERT_TRUE(composer.drawFrame(1));
    const Bitmap& s = composer.screen();
    EXPECT_EQ(s.pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(s.pixel(1, 0), kGreen);
    EXPECT_EQ(s.pixel(2, 0), 0xFF445566u);
    EXPECT_EQ(s.pixel(3, 0), 0xFF778899u);
}

TEST(GifComposer, BrokenFramesFailAndLeaveTheScreen)
{
    GifAnimation animation = makeAnimation({{0, 0, 2, 1, "RG", kKeep}, {0, 0, 4, 3, "BBBB/BBBB/BBBB", kBackground}});
    // Leaves 11 indices for 12 pixels.
    animation.frames[1].indices.pop_back();  // one pixel short
    GifComposer composer(animation, 0);
    ASSERT_TRUE(composer.next());
    EXPECT_FALSE(composer.next());
    // A failed step does not move on: the index and the picture stay at frame 0, and the next call
    // tries frame 1 again.
    EXPECT_EQ(composer.frameIndex(), 0);
    EXPECT_EQ(pictureOf(composer.screen(), 0), "RG../..../....");

    // Brings the index count back to 12, so that the negative width is the only thing wrong in the
    // next attempt.
    animation.frames[1].indices.push_back(2);
    animation.frames[1].width = -4;
    EXPECT_FALSE(composer.next());
    EXPECT_EQ(composer.frameIndex(), 0);
    animation.frames[1].width = 4;
    // The repair is made in the test's own animation and the composer sees it. It therefore reads
    // the caller's object and not a copy, and that object has to outlive the composer.
    EXPECT_TRUE(composer.next());

    // Two screens without any area, and one of 2^40 pixels, too many for a 32-bit count. The frame
    // itself is valid each time, so the screen size must be the reason for the failure.
    for (auto [width, height] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{1 << 20, 1 << 20}}) {
        GifAnimation bad = makeAnimation({{0, 0, 1, 1, "R", kKeep}});
        bad.screenWidth = width;
        bad.screenHeight = height;
        GifComposer c(bad, 0);
        EXPECT_FALSE(c.next()) << width << " x " << height;
        EXPECT_EQ(c.frameIndex(), -1);
        EXPECT_TRUE(c.screen().empty());
    }
    // The screen size is valid here, but there is no frame to draw, so the first next() fails.
    const GifAnimation none = makeAnimation({});
    GifComposer c(none, 0);
    EXPECT_FALSE(c.next());
}

TEST(GifComposer, PlaysAFileMadeByAnotherProgram)
{
    // Three 12 x 10 frames, red, lime, blue.
    auto animation = readGifAnimation(test::fixtureBytes("gif/imagemagick_anim3.gif"));
    ASSERT_TRUE(animation) << animation.error().message;
    GifComposer composer(*animation, 0);
    // The frames cover the whole screen, so every pixel must have the frame's colour with full
    // alpha and nothing of the frame before may remain.
    for (std::uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        ASSERT_TRUE(composer.next());
        ASSERT_EQ(composer.screen().width(), 12);
        ASSERT_EQ(composer.screen().height(), 10);
        for (std::size_t i = 0; i < composer.screen().pixelCount(); ++i)
            ASSERT_EQ(composer.screen().data()[i], colour) << "frame " << composer.frameIndex() << " pixel " << i;
    }
}

}  // namespace
}  // namespace vantelo
