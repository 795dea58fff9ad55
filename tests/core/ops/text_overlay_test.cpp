// The text overlay: overlay sizes against hand-built test faces and against
// FreeType measurements of installed faces, the drawing steps, face fallback,
// the anchor presets and the job operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include "convert/conversion_job.h"
#include "convert/job_operations.h"
#include "ops/blend.h"
#include "ops/text_overlay.h"
#include "test_images.h"

namespace vantelo {
namespace {

// ---------------------------------------------------------------------------
// A minimal TrueType face built in memory: straight-edged glyphs (plus one
// quadratic arc) on whole pixels, so overlay sizes can be worked out by hand.

struct TtfPoint {
    int x;
    int y;
    bool on = true;
};

struct TtfGlyph {
    char32_t code;
    int advance;
    std::vector<std::vector<TtfPoint>> contours;
};

class Bytes {
public:
    void u8(int v) { m_b.push_back(std::uint8_t(v)); }
    void u16(int v) { u8(v >> 8), u8(v); }
    void u32(std::uint32_t v) { u16(int(v >> 16)), u16(int(v & 0xFFFF)); }
    void tag(const char* t) { m_b.insert(m_b.end(), t, t + 4); }
    void append(const std::vector<std::uint8_t>& other) { m_b.insert(m_b.end(), other.begin(), other.end()); }
    void pad4()
    {
        while (m_b.size() % 4)
            u8(0);
    }
    std::size_t size() const { return m_b.size(); }
    const std::vector<std::uint8_t>& bytes() const { return m_b; }

private:
    std::vector<std::uint8_t> m_b;
};

// 1024 units to the em, ascender 800, descender -224: a cell height of 64
// pixels puts 16 units on a pixel.
constexpr int kUnitsPerEm = 1024;

std::vector<std::uint8_t> buildTtf(const std::string& family, std::vector<TtfGlyph> glyphs)
{
    glyphs.insert(glyphs.begin(), TtfGlyph{0, 512, {}});  // .notdef
    const int count = int(glyphs.size());

    Bytes glyf;
    std::vector<std::uint32_t> loca;
    for (const TtfGlyph& g : glyphs) {
        loca.push_back(std::uint32_t(glyf.size()));
        if (g.contours.empty())
            continue;
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -x0, y1 = -y0;
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        glyf.u16(int(g.contours.size()));
        glyf.u16(x0), glyf.u16(y0), glyf.u16(x1), glyf.u16(y1);
        int end = -1;
        for (const auto& c : g.contours)
            glyf.u16(end += int(c.size()));
        glyf.u16(0);  // no instructions
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c)
                glyf.u8(p.on ? 1 : 0);  // 16-bit signed deltas follow
        int last = 0;
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c)
                glyf.u16(p.x - last), last = p.x;
        last = 0;
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c)
                glyf.u16(p.y - last), last = p.y;
        glyf.pad4();
    }
    loca.push_back(std::uint32_t(glyf.size()));

    Bytes head;
    head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5);
    head.u16(0x000B), head.u16(kUnitsPerEm);
    for (int i = 0; i < 4; ++i)
        head.u32(0);  // created, modified
    head.u16(-512), head.u16(-512), head.u16(2048), head.u16(2048);
    head.u16(0), head.u16(8), head.u16(2), head.u16(1), head.u16(0);

    Bytes hhea;
    hhea.u32(0x00010000), hhea.u16(800), hhea.u16(-224), hhea.u16(0), hhea.u16(2048);
    hhea.u16(0), hhea.u16(0), hhea.u16(2048), hhea.u16(1), hhea.u16(0), hhea.u16(0);
    for (int i = 0; i < 5; ++i)
        hhea.u16(0);
    hhea.u16(count);

    Bytes maxp;
    maxp.u32(0x00010000), maxp.u16(count), maxp.u16(64), maxp.u16(8), maxp.u16(0), maxp.u16(0), maxp.u16(2);
    for (int i = 0; i < 8; ++i)
        maxp.u16(0);

    // The left side bearing is the glyph's left edge: FreeType places the
    // outline by it.
    Bytes hmtx;
    for (const TtfGlyph& g : glyphs) {
        int left = g.contours.empty() ? 0 : g.contours[0][0].x;
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c)
                left = std::min(left, p.x);
        hmtx.u16(g.advance), hmtx.u16(left);
    }

    Bytes locaTable;
    for (std::uint32_t offset : loca)
        locaTable.u32(offset);

    // cmap format 4: one segment per character, then the closing 0xFFFF one.
    std::vector<std::pair<int, int>> map;  // code, glyph index
    for (int i = 1; i < count; ++i)
        map.push_back({int(glyphs[std::size_t(i)].code), i});
    std::sort(map.begin(), map.end());
    map.push_back({0xFFFF, 0});
    const int segments = int(map.size());
    int searchRange = 2, selector = 0;
    while (searchRange * 2 <= segments * 2)
        searchRange *= 2, ++selector;
    Bytes sub;
    sub.u16(4), sub.u16(16 + 8 * segments), sub.u16(0), sub.u16(segments * 2);
    sub.u16(searchRange), sub.u16(selector), sub.u16(segments * 2 - searchRange);
    for (auto [code, glyph] : map)
        sub.u16(code);
    sub.u16(0);
    for (auto [code, glyph] : map)
        sub.u16(code);
    for (auto [code, glyph] : map)
        sub.u16(code == 0xFFFF ? 1 : glyph - code);
    for (std::size_t i = 0; i < map.size(); ++i)
        sub.u16(0);
    Bytes cmap;
    cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(1), cmap.u32(12);
    cmap.append(sub.bytes());

    std::string postscript = family;
    postscript.erase(std::remove(postscript.begin(), postscript.end(), ' '), postscript.end());
    const std::vector<std::pair<int, std::string>> names = {
        {1, family}, {2, "Regular"}, {4, family + " Regular"}, {6, postscript}};
    Bytes name, strings;
    name.u16(0), name.u16(int(names.size())), name.u16(6 + 12 * int(names.size()));
    for (const auto& [id, text] : names) {
        name.u16(3), name.u16(1), name.u16(0x409), name.u16(id), name.u16(int(text.size() * 2));
        name.u16(int(strings.size()));
        for (char c : text)
            strings.u16(c);
    }
    name.append(strings.bytes());

    Bytes post;
    post.u32(0x00030000);
    for (int i = 0; i < 7; ++i)
        post.u32(0);

    const std::vector<std::pair<const char*, const Bytes*>> tables = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
        {"loca", &locaTable}, {"maxp", &maxp}, {"name", &name}, {"post", &post}};
    Bytes file;
    file.u32(0x00010000), file.u16(int(tables.size())), file.u16(128), file.u16(3), file.u16(int(tables.size()) * 16 - 128);
    std::uint32_t offset = std::uint32_t(12 + 16 * tables.size());
    for (const auto& [tag, table] : tables) {
        file.tag(tag), file.u32(0), file.u32(offset), file.u32(std::uint32_t(table->size()));
        offset += std::uint32_t((table->size() + 3) / 4 * 4);
    }
    for (const auto& entry : tables) {
        file.append(entry.second->bytes());
        file.pad4();
    }
    return file.bytes();
}

// Glyph shapes in font units (y up); at a 64-pixel cell a unit is 1/16 pixel.
std::vector<TtfGlyph> testGlyphs(bool withExclamation)
{
    auto rect = [](int x0, int y0, int x1, int y1) {
        return std::vector<TtfPoint>{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};  // clockwise
    };
    std::vector<TtfGlyph> glyphs = {
        {U' ', 512, {}},                                         // 32 px advance
        {U'A', 1024, {rect(64, 0, 960, 704)}},                   // 4..60 px, 44 px tall
        {U'g', 512, {rect(-160, -224, 320, 480)}},               // -10..20 px, 30 up, 14 down
        {U'o', 1024, {{{0, 0}, {512, 1024, false}, {1024, 0}}}}, // an arc 32 px high, control 64 px up
    };
    if (withExclamation)
        glyphs.push_back({U'!', 256, {rect(64, 0, 192, 704)}});
    return glyphs;
}

constexpr const char* kShapes = "Vantelo Test Shapes";
constexpr const char* kNoBang = "Vantelo Test NoBang";

// Registers the two test faces with fontconfig once per process.
void registerTestFaces()
{
    static test::TempDir* dir = [] {
        auto* d = new test::TempDir;
        FcInit();
        for (auto [family, bang] : {std::pair{kShapes, true}, std::pair{kNoBang, false}}) {
            std::string file = d->file(std::string(family).substr(13) + ".ttf");
            test::writeFile(file, buildTtf(family, testGlyphs(bang)));
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
        }
        return d;
    }();
    (void)dir;
}

class TextOverlay : public testing::Test {
protected:
    void SetUp() override { registerTestFaces(); }

    static TextOverlayParams shapes(std::string text)
    {
        TextOverlayParams p;
        p.text = std::move(text);
        p.fontName = kShapes;
        p.fontHeight = 64;
        return p;
    }

    static Bitmap render(const TextOverlayParams& p)
    {
        auto r = RenderTextOverlay(p);
        EXPECT_TRUE(r) << r.error().message;
        return r ? r.take() : Bitmap();
    }
};

// ---------------------------------------------------------------------------
// Sizes worked out by hand on the test face (fontHeight 64).

struct SizeCase {
    const char* name;
    std::string text;
    bool italic;
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }

class TextOverlaySize : public TextOverlay, public testing::WithParamInterface<SizeCase> {};

TEST_P(TextOverlaySize, FollowsTheExtent)
{
    TextOverlayParams p = shapes(GetParam().text);
    p.italic = GetParam().italic;
    const Bitmap b = render(p);
    EXPECT_EQ(b.width(), GetParam().width);
    EXPECT_EQ(b.height(), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextOverlaySize,
    testing::Values(
        // empty: the origin alone
        SizeCase{"empty", "", false, 8, 8},
        // spaces: their baseline stretch, 32 px each
        SizeCase{"space", " ", false, 40, 8}, SizeCase{"twoSpaces", "  ", false, 72, 8},
        // "A" spans x 4..60, y -44..0; its advance does not count, the origin does
        SizeCase{"A", "A", false, 68, 52},
        // second A starts at 64 + 32: right edge 156
        SizeCase{"AspaceA", "A A", false, 164, 52},
        // g reaches 10 px left of the origin and 14 below the baseline
        SizeCase{"g", "g", false, 38, 52},
        // the space keeps the origin, g then starts at 22
        SizeCase{"spaceG", " g", false, 60, 52},
        // the arc's chords top out at 32 px, its control point (64 px) is not on it
        SizeCase{"arc", "o", false, 72, 40},
        // a character the face lacks ends the text; so does a byte that is not UTF-8
        SizeCase{"missingGlyph", "A\xee\x80\x80" "A", false, 68, 52},  // U+E000
        SizeCase{"badByte", "A\xff" "A", false, 68, 52},
        SizeCase{"cutSequence", "A\xc3", false, 68, 52},
        SizeCase{"overlong", "\xe0\x80\x81" "A", false, 8, 8},
        SizeCase{"surrogate", "A\xed\xa0\x80" "A", false, 68, 52},
        SizeCase{"firstMissing", "\xee\x80\x80" "AAA", false, 8, 8},
        // italic adds one space advance (the face has no italic: it is sheared)
        SizeCase{"italicEmpty", "", true, 40, 8}, SizeCase{"italicSpace", " ", true, 72, 8}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(TextOverlay, RefusesBadHeightsAndHugeTexts)
{
    for (int height : {0, -5, 1000000}) {
        TextOverlayParams p = shapes("A");
        p.fontHeight = height;
        EXPECT_FALSE(RenderTextOverlay(p)) << height;
    }
    // 70000 glyphs of 64 px: wider than any overlay may be.
    EXPECT_FALSE(RenderTextOverlay(shapes(std::string(70000, 'A'))));
}

// ---------------------------------------------------------------------------
// Installed faces against FreeType's own outlines: the overlay width must lie
// between the extent of the on-curve points and the exact outline box.

struct Measured {
    int wLow = 0, wHigh = 0, hLow = 0, hHigh = 0;
};

std::string installedFile(const std::string& family, bool bold, bool italic, int* index)
{
    FcInit();
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcPatternDestroy(p);
    std::string file;
    FcChar8* fam = nullptr;
    FcChar8* f = nullptr;
    // Only a face of that family counts (no substitute).
    if (m && FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch && family == reinterpret_cast<char*>(fam) &&
        FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch) {
        file = reinterpret_cast<char*>(f);
        FcPatternGetInteger(m, FC_INDEX, 0, index);
    }
    if (m)
        FcPatternDestroy(m);
    return file;
}

Measured measureWithFreeType(const std::string& file, int index, int cellHeight, const std::u32string& text)
{
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(lib, file.c_str(), index, &face), 0);
    FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_CELL, 0, FT_Long(cellHeight) * 64, 0, 0};
    FT_Request_Size(face, &req);
    // 26.6 boxes: inner from the on-curve points, outer exact; the origin in both.
    FT_Pos in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};  // min x, min y, max x, max y (y up)
    auto add = [](FT_Pos* b, FT_Pos x0, FT_Pos y0, FT_Pos x1, FT_Pos y1) {
        b[0] = std::min(b[0], x0), b[1] = std::min(b[1], y0), b[2] = std::max(b[2], x1), b[3] = std::max(b[3], y1);
    };
    FT_Pos pen = 0;
    for (char32_t c : text) {
        const FT_UInt g = FT_Get_Char_Index(face, c);
        if (g == 0 || FT_Load_Glyph(face, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
            break;
        const FT_Outline& o = face->glyph->outline;
        if (o.n_points == 0) {
            add(in, pen, 0, pen + face->glyph->advance.x, 0);
            add(out, pen, 0, pen + face->glyph->advance.x, 0);
        } else {
            FT_BBox box;
            FT_Outline_Get_BBox(const_cast<FT_Outline*>(&o), &box);
            add(out, pen + box.xMin, box.yMin, pen + box.xMax, box.yMax);
            for (int i = 0; i < o.n_points; ++i)
                if (o.tags[i] & 1)
                    add(in, pen + o.points[i].x, o.points[i].y, pen + o.points[i].x, o.points[i].y);
        }
        pen += face->glyph->advance.x;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    auto width = [](const FT_Pos* b) {
        return int(std::ceil(double(b[2]) / 64) - std::floor(double(b[0]) / 64)) + 8;
    };
    auto height = [](const FT_Pos* b) {
        return int(std::ceil(double(-b[1]) / 64) - std::floor(double(-b[3]) / 64)) + 8;
    };
    return {width(in), width(out), height(in), height(out)};
}

struct InstalledCase {
    const char* name;
    const char* family;  // asked for
    const char* face;    // the family expected to draw it
    bool bold;
    bool italic;
    std::u32string text;
};

std::ostream& operator<<(std::ostream& os, const InstalledCase& c) { return os << c.name; }

class InstalledFaceSize : public TextOverlay, public testing::WithParamInterface<InstalledCase> {};

TEST_P(InstalledFaceSize, MatchesFreeTypeMeasurement)
{
    const InstalledCase& c = GetParam();
    int index = 0;
    const std::string file = installedFile(c.face, c.bold, c.italic, &index);
    if (file.empty())
        GTEST_SKIP() << c.face << " is not installed";
    constexpr int kHeight = 50;
    Measured m = measureWithFreeType(file, index, kHeight, c.text);
    if (c.italic) {
        const Measured space = measureWithFreeType(file, index, kHeight, U" ");
        m.wLow += space.wLow - 8, m.wHigh += space.wHigh - 8;
    }
    TextOverlayParams p;
    std::string utf8;
    for (char32_t ch : c.text) {  // the test texts are Latin and Hangul only
        if (ch < 0x80) {
            utf8 += char(ch);
        } else {
            utf8 += char(0xE0 | (ch >> 12)), utf8 += char(0x80 | ((ch >> 6) & 0x3F)), utf8 += char(0x80 | (ch & 0x3F));
        }
    }
    p.text = utf8;
    p.fontName = c.family;
    p.fontHeight = kHeight;
    p.bold = c.bold;
    p.italic = c.italic;
    const Bitmap b = render(p);
    EXPECT_GE(b.width(), m.wLow);
    EXPECT_LE(b.width(), m.wHigh);
    EXPECT_GE(b.height(), m.hLow);
    EXPECT_LE(b.height(), m.hHigh);
    EXPECT_GT(b.width(), 8 + 10 * int(c.text.size()));  // every character was drawn
}

INSTANTIATE_TEST_SUITE_P(
    Faces, InstalledFaceSize,
    testing::Values(InstalledCase{"regular", "Liberation Sans", "Liberation Sans", false, false, U"Vantelo Text gjy"},
                    InstalledCase{"bold", "Liberation Sans", "Liberation Sans", true, false, U"Vantelo Text gjy"},
                    InstalledCase{"italic", "Liberation Sans", "Liberation Sans", false, true, U"Vantelo Text gjy"},
                    // "Arial" is fontconfig's metric twin
                    InstalledCase{"arial", "Arial", "Liberation Sans", false, false, U"Arial 123"},
                    // the program's default face name resolves to a Korean face
                    InstalledCase{"gulim", "굴림", "NanumGothic", false, false, U"한글 Text"},
                    InstalledCase{"gulimBold", "굴림", "NanumGothic", true, false, U"한글"},
                    // a Korean name nothing answers to still gets Hangul
                    InstalledCase{"unknownKorean", "없는글꼴체", "NanumGothic", false, false, U"가나다"}),
    [](const testing::TestParamInfo<InstalledCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Face fallback.

bool samePixels(const Bitmap& a, const Bitmap& b) { return test::firstDifference(a, b) == "same"; }

TEST_F(TextOverlay, FaceWithoutExclamationFallsBackToArial)
{
    TextOverlayParams p = shapes("A A");
    p.fontName = kNoBang;
    const Bitmap fallback = render(p);
    p.fontName = "Arial";
    const Bitmap arial = render(p);
    EXPECT_TRUE(samePixels(fallback, arial)) << test::firstDifference(arial, fallback);
    // The test face itself would have drawn a 164 px wide overlay.
    EXPECT_NE(fallback.width(), 164);
}

TEST_F(TextOverlay, UnknownFamilyStillDraws)
{
    TextOverlayParams p = shapes("Text");
    p.fontName = "No Such Family Xq";
    const Bitmap b = render(p);
    EXPECT_GT(b.width(), 8 + 4 * 10);
    const auto opaque = std::count_if(b.data(), b.data() + b.pixelCount(), [](std::uint32_t v) { return v >> 24 == 255; });
    EXPECT_GT(opaque, 100);
}

// ---------------------------------------------------------------------------
// Drawing: the square glyph "A" (x 4..60 on the canvas, rows 0..44, baseline
// on row 44) with a 1-pixel outline centred on its edges.

constexpr std::uint32_t kText = 0x3080C0, kOutline = 0xE02010, kShadow = 0x00FF00;

TEST_F(TextOverlay, FillsAndOutlinesInPlace)
{
    TextOverlayParams p = shapes("A");
    p.textColour = kText;
    p.outlineColour = kOutline;
    const Bitmap b = render(p);
    ASSERT_EQ(b.width(), 68);
    ASSERT_EQ(b.height(), 52);
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            const std::uint32_t v = b.pixel(x, y);
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (x <= 2 || x >= 61 || y >= 45) {
                ASSERT_EQ(v, 0u);  // untouched: transparent black
            } else if (x >= 5 && x <= 58 && y >= 1 && y <= 42) {
                ASSERT_EQ(v, opaqueColour(kText));
            } else if ((x == 3 || x == 60) && y >= 1 && y <= 42) {
                // half of the outline lies outside the glyph
                ASSERT_NEAR(int(alphaOf(v)), 128, 2);
                ASSERT_NEAR(int(redOf(v)), 0xE0, 2);
                ASSERT_NEAR(int(greenOf(v)), 0x20, 2);
                ASSERT_NEAR(int(blueOf(v)), 0x10, 2);
            } else if ((x == 4 || x == 59) && y >= 1 && y <= 42) {
                // and half over the fill's edge
                ASSERT_EQ(alphaOf(v), 255u);
                ASSERT_NEAR(int(redOf(v)), (0xE0 + 0x30) / 2, 2);
                ASSERT_NEAR(int(blueOf(v)), (0x10 + 0xC0) / 2, 2);
            }
        }
    }
}

TEST_F(TextOverlay, OutlineWidthZeroOrLessDrawsOnePixel)
{
    TextOverlayParams p = shapes("Ao g");
    const Bitmap one = render(p);
    for (double w : {0.0, -2.5}) {
        p.outlineWidth = w;
        EXPECT_TRUE(samePixels(render(p), one)) << w;
    }
    p.outlineWidth = 4;
    EXPECT_FALSE(samePixels(render(p), one));
}

TEST_F(TextOverlay, ShadowFadesLowerRightAlongOpenContours)
{
    TextOverlayParams p = shapes("A");
    p.shadowColour = kShadow;
    const Bitmap plain = render(p);
    p.shadow = true;
    const Bitmap shadowed = render(p);
    ASSERT_EQ(shadowed.width(), 68);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 61; x < plain.width(); ++x)
            ASSERT_EQ(plain.pixel(x, y), 0u) << x << "," << y;
    // Column 64 holds only half of the last pass's right edge (alpha 44).
    const std::uint32_t edge = shadowed.pixel(64, 20);
    EXPECT_NEAR(int(alphaOf(edge)), 22, 3);
    EXPECT_EQ(edge & 0xFFFFFF, kShadow);
    // The passes lie further right the fainter they are.
    EXPECT_GT(alphaOf(shadowed.pixel(62, 20)), alphaOf(shadowed.pixel(63, 20)));
    EXPECT_GT(alphaOf(shadowed.pixel(63, 20)), alphaOf(edge));
    EXPECT_EQ(shadowed.pixel(65, 20), 0u);
    // The contour's closing line (the baseline edge) is not part of the shadow.
    for (int y = 45; y <= 48; ++y)
        for (int x = 20; x <= 40; ++x)
            ASSERT_EQ(alphaOf(shadowed.pixel(x, y)), 0u) << x << "," << y;
    // Pixels the shadow never reaches stay transparent.
    for (int y = 0; y < shadowed.height(); ++y)
        EXPECT_EQ(shadowed.pixel(67, y), 0u);
    // The shadow lies under the glyph.
    EXPECT_EQ(shadowed.pixel(30, 20), plain.pixel(30, 20));
}

TEST_F(TextOverlay, BackgroundBoxOnlyWhenNotBlack)
{
    struct Case {
        std::string text;
        std::uint32_t back;
    };
    for (const Case& c : {Case{"", 0x010000}, Case{"A g", 0x010000}, Case{"A g", 0x2040FF}}) {
        TextOverlayParams p = shapes(c.text);
        p.backColour = c.back;
        const Bitmap b = render(p);
        EXPECT_TRUE(std::all_of(b.data(), b.data() + b.pixelCount(), [](std::uint32_t v) { return v >> 24 == 255; }))
            << c.text;
        EXPECT_EQ(b.pixel(b.width() - 1, b.height() - 1), opaqueColour(c.back));
        EXPECT_EQ(b.pixel(0, b.height() - 1), opaqueColour(c.back));
    }
    const Bitmap none = render(shapes(""));
    ASSERT_EQ(none.width(), 8);
    EXPECT_TRUE(std::all_of(none.data(), none.data() + none.pixelCount(), [](std::uint32_t v) { return v == 0; }));
}

// Cairo draws premultiplied; the overlay carries straight alpha. Every partly
// covered pixel of a one-colour drawing must keep that colour.
TEST_F(TextOverlay, EdgePixelsCarryStraightColour)
{
    for (const char* family : {kShapes, "Liberation Serif"}) {
        TextOverlayParams p = shapes("oA g&");
        p.fontName = family;
        p.fontHeight = 37;
        p.italic = true;
        p.textColour = p.outlineColour = kText;
        const Bitmap b = render(p);
        int partial = 0;
        for (std::size_t i = 0; i < b.pixelCount(); ++i) {
            const std::uint32_t v = b.data()[i];
            const int a = int(alphaOf(v));
            if (a == 0) {
                ASSERT_EQ(v, 0u);
                continue;
            }
            partial += a < 255;
            const int tolerance = 255 / a + 1;
            ASSERT_NEAR(int(redOf(v)), 0x30, tolerance) << i << " alpha " << a;
            ASSERT_NEAR(int(greenOf(v)), 0x80, tolerance) << i << " alpha " << a;
            ASSERT_NEAR(int(blueOf(v)), 0xC0, tolerance) << i << " alpha " << a;
        }
        EXPECT_GT(partial, 50) << family;
    }
}

TEST_F(TextOverlay, SynthesisedStyles)
{
    // The test face has neither bold nor italic.
    TextOverlayParams p = shapes("A");
    p.bold = true;
    const int boldOne = render(p).width();
    p.text = "AA";
    const int boldTwo = render(p).width();
    EXPECT_GT(boldOne, 68);            // thicker strokes
    EXPECT_GT(boldTwo - boldOne, 64);  // and a wider advance

    p = shapes("A");
    p.italic = true;
    const Bitmap italic = render(p);
    auto firstOpaque = [&](int y) {
        for (int x = 0; x < italic.width(); ++x)
            if (alphaOf(italic.pixel(x, y)) == 255)
                return x;
        return -1;
    };
    // The square leans right: its top edge starts further right than its foot.
    EXPECT_GE(firstOpaque(2) - firstOpaque(42), 6);
}

TEST_F(TextOverlay, SameResultFromSeveralThreads)
{
    TextOverlayParams p;
    p.text = "Vantelo 텍스트 Text";
    p.shadow = true;
    p.italic = true;
    const Bitmap reference = render(p);
    std::vector<Bitmap> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&p, &r] {
            for (int i = 0; i < 3; ++i) {
                auto b = RenderTextOverlay(p);
                if (b)
                    r = b.take();
            }
        });
    for (auto& t : threads)
        t.join();
    for (const Bitmap& r : results)
        EXPECT_TRUE(samePixels(reference, r)) << test::firstDifference(reference, r);
}

// ---------------------------------------------------------------------------
// Anchor presets: halves truncate before the subtraction.

TEST(TextAnchorPosition, PresetTable)
{
    struct Case {
        int anchor, w, h, W, H;
        OverlayPosition expected;
    };
    const OverlayPosition current{17, -3};
    const Case cases[] = {
        {0, 101, 51, 20, 9, current},  {1, 101, 51, 20, 9, {0, 0}},    {2, 101, 51, 20, 9, {40, 0}},
        {3, 101, 51, 20, 9, {81, 0}},  {4, 101, 51, 20, 9, {0, 21}},   {5, 101, 51, 20, 9, {81, 21}},
        {6, 101, 51, 20, 9, {40, 21}}, {7, 101, 51, 20, 9, {0, 42}},   {8, 101, 51, 20, 9, {40, 42}},
        {9, 101, 51, 20, 9, {81, 42}}, {10, 101, 51, 20, 9, current},  {-1, 101, 51, 20, 9, current},
        // 4 div 2 - 3 div 2 = 1, where (4 - 3) div 2 would be 0
        {6, 4, 4, 3, 3, {1, 1}},
        // an overlay larger than the picture gives negative places
        {6, 10, 10, 31, 21, {-10, -5}}, {9, 10, 10, 31, 21, {-21, -11}}, {8, 10, 10, 31, 21, {-10, -11}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextAnchorPosition(c.anchor, c.w, c.h, c.W, c.H, current), c.expected)
            << "anchor " << c.anchor << " " << c.w << "x" << c.h << " " << c.W << "x" << c.H;
}

// ---------------------------------------------------------------------------
// The job operation.

class BlendTxtJob : public TextOverlay {
protected:
    void SetUp() override
    {
        TextOverlay::SetUp();
        job.textOverlay = shapes("A");
        job.overlay.posX = 30;
        job.overlay.posY = 20;
        job.overlay.alpha = 255;
    }
    ConversionJob job;
};

TEST_F(BlendTxtJob, ChangesOnlyWhereTheOverlayDraws)
{
    const Bitmap source = test::makePositional(120, 90);
    const Bitmap overlay = render(job.textOverlay);
    Bitmap picture = source.clone().take();
    ASSERT_TRUE(BlendTxt(job, picture, nullptr));
    ASSERT_EQ(picture.width(), 120);
    ASSERT_EQ(picture.height(), 90);
    int changed = 0;
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 120; ++x) {
            const int ox = x - 30, oy = y - 20;
            const bool inside = ox >= 0 && oy >= 0 && ox < overlay.width() && oy < overlay.height();
            if (!inside || alphaOf(overlay.pixel(ox, oy)) == 0)
                ASSERT_EQ(picture.pixel(x, y), source.pixel(x, y)) << x << "," << y;
            else
                changed += picture.pixel(x, y) != source.pixel(x, y);
        }
    }
    EXPECT_GT(changed, 40 * 40);
    // White text at full strength over the square's inside.
    EXPECT_GE(redOf(picture.pixel(30 + 30, 20 + 20)), 250u);
}

TEST_F(BlendTxtJob, AnchorPlacesByEachPicturesSize)
{
    const Bitmap source = test::makePositional(120, 90);
    Bitmap anchored = source.clone().take();
    job.textAnchor = 9;  // bottom right: 120 - 68, 90 - 52
    ASSERT_TRUE(BlendTxt(job, anchored, nullptr));
    Bitmap placed = source.clone().take();
    job.textAnchor = 0;
    job.overlay.posX = 52;
    job.overlay.posY = 38;
    ASSERT_TRUE(BlendTxt(job, placed, nullptr));
    EXPECT_TRUE(samePixels(anchored, placed)) << test::firstDifference(placed, anchored);
}

TEST_F(BlendTxtJob, FailureLeavesThePictureAlone)
{
    const Bitmap source = test::makePositional(50, 40);
    Bitmap picture = source.clone().take();
    job.textOverlay.fontHeight = 0;
    EXPECT_FALSE(BlendTxt(job, picture, nullptr));
    EXPECT_TRUE(samePixels(picture, source));
    Bitmap empty;
    job.textOverlay.fontHeight = 20;
    EXPECT_FALSE(BlendTxt(job, empty, nullptr));
}

}  // namespace
}  // namespace vantelo
