// One line of text rendered into an overlay (FreeType outlines, fontconfig face
// lookup, cairo fill and stroke) and blended onto a picture.
#include "ops/text_overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include "ops/blend.h"

namespace vantelo {
namespace {

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;
constexpr int kMaxFontHeight = 16384;
// Cairo keeps coordinates in 24.8 fixed point and surfaces below 32768 pixels a
// side: the overlay is drawn in tiles, and no side may reach the fixed-point range.
constexpr std::int64_t kMaxOverlaySide = std::int64_t(1) << 22;
constexpr int kTileSide = 8192;
// Curves are cut into chords that stay this close (pixels) to the curve.
constexpr double kFlatness = 0.1;
constexpr int kMaxCurvePieces = 256;
// The shadow's passes: offsets 0..4 with alpha fading from 255. The running value
// u starts at 255 and shrinks by 0.5^(1/5) per pass; alpha k is u - k * 25.5,
// rounded (255, 196, 142, 92, 44).
constexpr int kShadowAlphas[5] = {255, 196, 142, 92, 44};

struct Point {
    double x = 0;
    double y = 0;
};

// A closed contour without its repeated start point; closesWithLine tells
// whether the segment from the last point back to the first was a straight
// closing line (left out when the contour is drawn as an open path) or the end
// of a curve (always drawn).
struct Contour {
    std::vector<Point> points;
    bool closesWithLine = false;
};

using GlyphShape = std::vector<Contour>;

// The placed glyphs and the extent of the text, in pixels, y downwards, the pen
// origin at (0, 0).
struct TextLayout {
    std::vector<GlyphShape> glyphs;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    void include(const Point& p)
    {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
};

// The next code point of well-formed UTF-8; false at the end and at any byte
// that does not begin a valid sequence (overlong forms and surrogates included).
bool nextCodePoint(std::string_view text, std::size_t& pos, char32_t& cp)
{
    if (pos >= text.size())
        return false;
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    const std::uint8_t b0 = byte(pos);
    int length = 0;
    char32_t value = 0, minimum = 0;
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (text.size() - pos < std::size_t(length))
        return false;
    for (int i = 1; i < length; ++i) {
        const std::uint8_t b = byte(pos + std::size_t(i));
        if ((b & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    cp = value;
    pos += std::size_t(length);
    return true;
}

bool hasNonAscii(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return std::uint8_t(c) >= 0x80; });
}

// ---- fonts ----

void initFontconfig()
{
    static std::once_flag once;
    std::call_once(once, [] { FcInit(); });
}

struct FaceFile {
    std::string path;
    int index = 0;
    bool synthBold = false;
    bool synthItalic = false;
};

// The installed face fontconfig picks for a family and style. A non-ASCII name
// (the Korean face names the program offers by default) also asks for Korean
// coverage, so a missing Korean face is replaced by one that has Hangul.
Result<FaceFile> findFace(const std::string& family, bool bold, bool italic)
{
    initFontconfig();
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return Error::outOfMemory();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (hasNonAscii(family))
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return Error::io("no font for \"" + family + "\"");

    FaceFile face;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        face.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &face.index);
    // A face without the asked-for style gets it synthesised (emboldened
    // outlines, an oblique shear). The usual configuration says so itself
    // (embolden, a slanting matrix) and then reports the asked-for weight and
    // slant; without it the face's own weight and slant tell. A weight or slant
    // given as a range (a variable face) counts as having it.
    FcBool embolden = FcFalse;
    FcMatrix* matrix = nullptr;
    int weight = 0, slant = 0;
    if (bold) {
        face.synthBold = (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden) ||
                         (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
                          weight < FC_WEIGHT_DEMIBOLD);
    }
    if (italic) {
        face.synthItalic = (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix &&
                            matrix->xy != 0) ||
                           (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch &&
                            slant == FC_SLANT_ROMAN);
    }
    FcPatternDestroy(match);
    if (face.path.empty())
        return Error::io("no font file for \"" + family + "\"");
    return face;
}

class FtLibrary {
public:
    FtLibrary() { FT_Init_FreeType(&m_library); }
    ~FtLibrary()
    {
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    FtLibrary(const FtLibrary&) = delete;
    FtLibrary& operator=(const FtLibrary&) = delete;
    FT_Library get() const { return m_library; }

private:
    FT_Library m_library = nullptr;
};

// An open face at the requested cell height, with the style it has to fake.
class Font {
public:
    Font() = default;
    Font(Font&& other) noexcept { *this = std::move(other); }
    Font& operator=(Font&& other) noexcept
    {
        std::swap(m_face, other.m_face);
        m_synthBold = other.m_synthBold;
        m_synthItalic = other.m_synthItalic;
        m_symbolCodes = other.m_symbolCodes;
        return *this;
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font()
    {
        if (m_face)
            FT_Done_Face(m_face);
    }

    static Result<Font> open(FT_Library library, const std::string& family, const TextOverlayParams& params);

    /// The glyph of a character with the synthesised style applied; null when
    /// the face has no outline for it.
    FT_GlyphSlot glyph(char32_t cp) const;

private:
    FT_Face m_face = nullptr;
    bool m_synthBold = false;
    bool m_synthItalic = false;
    bool m_symbolCodes = false;  // a symbol face: characters 0x20..0xFF sit at 0xF020..0xF0FF
};

Result<Font> Font::open(FT_Library library, const std::string& family, const TextOverlayParams& params)
{
    auto file = findFace(family, params.bold, params.italic);
    if (!file)
        return file.error();
    Font font;
    if (FT_New_Face(library, file->path.c_str(), file->index, &font.m_face) != 0) {
        font.m_face = nullptr;
        return Error::io("cannot open font file " + file->path);
    }
    font.m_synthBold = file->synthBold;
    font.m_synthItalic = file->synthItalic;
    if (!font.m_face->charmap || font.m_face->charmap->encoding != FT_ENCODING_UNICODE) {
        if (FT_Select_Charmap(font.m_face, FT_ENCODING_UNICODE) != 0)
            font.m_symbolCodes = FT_Select_Charmap(font.m_face, FT_ENCODING_MS_SYMBOL) == 0;
    }
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.height = FT_Long(params.fontHeight) * 64;
    if (FT_Request_Size(font.m_face, &request) != 0)
        return Error::io("font " + file->path + " cannot be scaled");
    // A face that yields no outline for "!" is no use for text.
    if (!font.glyph(U'!'))
        return Error::io("font " + file->path + " has no glyph outlines");
    return font;
}

FT_GlyphSlot Font::glyph(char32_t cp) const
{
    FT_UInt index = FT_Get_Char_Index(m_face, FT_ULong(cp));
    if (index == 0 && m_symbolCodes && cp >= 0x20 && cp <= 0xFF)
        index = FT_Get_Char_Index(m_face, FT_ULong(cp) + 0xF000);
    if (index == 0 || FT_Load_Glyph(m_face, index, kLoadFlags) != 0)
        return nullptr;
    FT_GlyphSlot slot = m_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    if (m_synthBold)
        FT_GlyphSlot_Embolden(slot);
    if (m_synthItalic)
        FT_GlyphSlot_Oblique(slot);
    return slot;
}

// The face asked for, else "Arial" (which fontconfig maps to a metric twin).
Result<Font> openFontOrFallback(FT_Library library, const TextOverlayParams& params)
{
    auto font = Font::open(library, params.fontName, params);
    if (font)
        return font;
    auto fallback = Font::open(library, "Arial", params);
    if (fallback)
        return fallback;
    return Error::io("cannot open the font \"" + params.fontName + "\" nor \"Arial\": " + fallback.error().message);
}

// ---- outlines ----

// Collects an outline as flattened contours; FreeType's 26.6 coordinates turn
// into pixels with y downwards, moved right by the pen position.
struct Flattener {
    GlyphShape* shape = nullptr;
    FT_Pos penX = 0;
    FT_Vector start{}, last{};
    bool open = false;
    bool lastWasLine = false;

    Point toPixels(double x, double y) const { return {(double(penX) + x) / 64.0, -y / 64.0}; }
    Point toPixels(const FT_Vector& v) const { return toPixels(double(v.x), double(v.y)); }

    void finishContour()
    {
        if (!open)
            return;
        open = false;
        Contour& c = shape->back();
        // Every contour comes back to its start; the repeated point goes.
        if (c.points.size() > 1 && last.x == start.x && last.y == start.y) {
            c.points.pop_back();
            c.closesWithLine = lastWasLine;
        }
    }

    static int pieces(double dx, double dy, double factor)
    {
        const double n = std::ceil(std::sqrt(std::hypot(dx, dy) / 64.0 * factor / kFlatness));
        return n >= kMaxCurvePieces ? kMaxCurvePieces : std::max(1, int(n));
    }

    static int moveTo(const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        f->finishContour();
        f->shape->emplace_back();
        f->shape->back().points.push_back(f->toPixels(*to));
        f->start = f->last = *to;
        f->open = true;
        f->lastWasLine = false;
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        f->shape->back().points.push_back(f->toPixels(*to));
        f->last = *to;
        f->lastWasLine = true;
        return 0;
    }
    // A quadratic's chords stay within |p0 - 2 p1 + p2| / (4 n^2) of it.
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        const double x0 = double(f->last.x), y0 = double(f->last.y);
        const double x1 = double(control->x), y1 = double(control->y);
        const double x2 = double(to->x), y2 = double(to->y);
        const int n = pieces(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2, 0.25);
        auto& points = f->shape->back().points;
        for (int i = 1; i < n; ++i) {
            const double t = double(i) / n, s = 1 - t;
            points.push_back(f->toPixels(s * s * x0 + 2 * s * t * x1 + t * t * x2, s * s * y0 + 2 * s * t * y1 + t * t * y2));
        }
        points.push_back(f->toPixels(*to));
        f->last = *to;
        f->lastWasLine = false;
        return 0;
    }
    // A cubic's chords stay within 3/4 max|second differences| / n^2 of it.
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        const double x0 = double(f->last.x), y0 = double(f->last.y);
        const double x1 = double(c1->x), y1 = double(c1->y);
        const double x2 = double(c2->x), y2 = double(c2->y);
        const double x3 = double(to->x), y3 = double(to->y);
        const double d1 = std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2);
        const double d2 = std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3);
        const int n = pieces(std::max(d1, d2), 0, 0.75);
        auto& points = f->shape->back().points;
        for (int i = 1; i < n; ++i) {
            const double t = double(i) / n, s = 1 - t;
            const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
            points.push_back(f->toPixels(a * x0 + b * x1 + c * x2 + d * x3, a * y0 + b * y1 + c * y2 + d * y3));
        }
        points.push_back(f->toPixels(*to));
        f->last = *to;
        f->lastWasLine = false;
        return 0;
    }
};

// The glyphs placed one after another from the origin, each moving the pen by
// its advance (no kerning); the first character the face cannot give ends the
// text, as does the first byte that is not UTF-8.
Result<TextLayout> layoutText(const Font& font, std::string_view text)
{
    static const FT_Outline_Funcs kFuncs = {&Flattener::moveTo, &Flattener::lineTo, &Flattener::conicTo,
                                            &Flattener::cubicTo, 0, 0};
    TextLayout layout;
    FT_Pos pen = 0;
    std::size_t pos = 0;
    char32_t cp = 0;
    while (nextCodePoint(text, pos, cp)) {
        // A glyph this far out could only make an overlay too large to draw;
        // stop before its outlines take memory.
        if (pen > kMaxOverlaySide * 64 || pen < -kMaxOverlaySide * 64)
            return Error::io("the text is too large to draw");
        FT_GlyphSlot slot = font.glyph(cp);
        if (!slot)
            break;
        const FT_Pos advance = slot->advance.x;
        layout.glyphs.emplace_back();
        GlyphShape& shape = layout.glyphs.back();
        if (slot->outline.n_contours > 0) {
            Flattener flattener;
            flattener.shape = &shape;
            flattener.penX = pen;
            if (FT_Outline_Decompose(&slot->outline, &kFuncs, &flattener) != 0)
                return Error::io("bad glyph outline");
            flattener.finishContour();
        }
        if (shape.empty()) {
            // A space: its stretch of the baseline.
            layout.include({double(pen) / 64.0, 0});
            layout.include({(double(pen) + double(advance)) / 64.0, 0});
        } else {
            for (const Contour& c : shape)
                for (const Point& p : c.points)
                    layout.include(p);
        }
        pen += advance;
    }
    return layout;
}

struct PixelExtent {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
};

// The extent rounded outwards to whole pixels.
PixelExtent pixelExtent(const TextLayout& layout)
{
    const auto clampToRange = [](double v) { return std::int64_t(std::clamp(v, -1e15, 1e15)); };
    return {clampToRange(std::floor(layout.minX)), clampToRange(std::floor(layout.minY)),
            clampToRange(std::ceil(layout.maxX)), clampToRange(std::ceil(layout.maxY))};
}

// ---- drawing ----

void setColour(cairo_t* cr, std::uint32_t rgb, double alpha)
{
    cairo_set_source_rgba(cr, double((rgb >> 16) & 0xFF) / 255.0, double((rgb >> 8) & 0xFF) / 255.0,
                          double(rgb & 0xFF) / 255.0, alpha);
}

void addClosedPath(cairo_t* cr, const GlyphShape& shape)
{
    for (const Contour& c : shape) {
        cairo_move_to(cr, c.points[0].x, c.points[0].y);
        for (std::size_t i = 1; i < c.points.size(); ++i)
            cairo_line_to(cr, c.points[i].x, c.points[i].y);
        cairo_close_path(cr);
    }
}

// The contour without its closing line; a contour that closes with a curve
// keeps the curve's last piece.
void addOpenPath(cairo_t* cr, const GlyphShape& shape)
{
    for (const Contour& c : shape) {
        cairo_move_to(cr, c.points[0].x, c.points[0].y);
        for (std::size_t i = 1; i < c.points.size(); ++i)
            cairo_line_to(cr, c.points[i].x, c.points[i].y);
        if (!c.closesWithLine)
            cairo_line_to(cr, c.points[0].x, c.points[0].y);
    }
}

// The shadow's five passes share one coverage mask: the contours stroked once
// as open 1-pixel lines, then laid down at offsets (k, k) with fading alpha,
// each over what is there. Whole-pixel offsets make this the same as stroking
// five shifted copies, at a fifth of the cost.
cairo_status_t drawShadow(cairo_t* cr, int tileX, int tileY, int tileWidth, int tileHeight, double originY,
                          const TextLayout& layout, const TextOverlayParams& params)
{
    constexpr int kReach = 4;  // the largest offset
    // The mask covers the tile and the kReach pixels above and left of it.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, tileWidth + kReach, tileHeight + kReach);
    cairo_t* mc = cairo_create(mask);
    cairo_translate(mc, double(kReach - tileX), originY + double(kReach - tileY));
    cairo_set_line_width(mc, 1.0);
    for (const GlyphShape& shape : layout.glyphs)
        addOpenPath(mc, shape);
    cairo_stroke(mc);
    cairo_status_t status = cairo_status(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    if (status == CAIRO_STATUS_SUCCESS) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        for (int k = 0; k <= kReach; ++k) {
            setColour(cr, params.shadowColour, kShadowAlphas[k] / 255.0);
            cairo_mask_surface(cr, mask, double(k - kReach), double(k - kReach));
        }
        cairo_restore(cr);
        status = cairo_status(cr);
    }
    cairo_surface_destroy(mask);
    return status;
}

// Shadow, fill and outline, in that order, into one tile of the canvas (cairo's
// premultiplied ARGB32 is the bitmap's word layout).
Status drawTile(Bitmap& canvas, int tileX, int tileY, int tileWidth, int tileHeight, double originY,
                const TextLayout& layout, const TextOverlayParams& params)
{
    auto* data = reinterpret_cast<unsigned char*>(canvas.row(tileY) + tileX);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, tileWidth, tileHeight,
                                                                   canvas.width() * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_status_t shadowStatus = CAIRO_STATUS_SUCCESS;
    if (params.shadow)
        shadowStatus = drawShadow(cr, tileX, tileY, tileWidth, tileHeight, originY, layout, params);
    cairo_translate(cr, -double(tileX), originY - double(tileY));

    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    setColour(cr, params.textColour, 1.0);
    for (const GlyphShape& shape : layout.glyphs) {
        if (shape.empty())
            continue;
        cairo_new_path(cr);
        addClosedPath(cr, shape);
        cairo_fill(cr);
    }

    // Round joins keep sharp glyph corners from growing miter spikes.
    cairo_set_line_width(cr, params.outlineWidth > 0 ? params.outlineWidth : 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColour(cr, params.outlineColour, 1.0);
    for (const GlyphShape& shape : layout.glyphs) {
        if (shape.empty())
            continue;
        cairo_new_path(cr);
        addClosedPath(cr, shape);
        cairo_stroke(cr);
    }

    const cairo_status_t status = shadowStatus != CAIRO_STATUS_SUCCESS ? shadowStatus : cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error::io(std::string("drawing the text failed: ") + cairo_status_to_string(status));
    return {};
}

// Premultiplied to straight alpha, rounded to nearest; alpha 0 stays all zero.
void unpremultiply(Bitmap& canvas)
{
    std::uint32_t* p = canvas.data();
    const std::size_t count = canvas.pixelCount();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = p[i];
        const std::uint32_t a = v >> 24;
        if (a == 255 || a == 0)
            continue;
        const auto channel = [&](int shift) {
            const std::uint32_t c = (v >> shift) & 0xFF;
            return std::min<std::uint32_t>((c * 255 + a / 2) / a, 255) << shift;
        };
        p[i] = (a << 24) | channel(16) | channel(8) | channel(0);
    }
}

Result<Bitmap> drawTextOverlay(const TextOverlayParams& params)
{
    if (params.fontHeight < 1 || params.fontHeight > kMaxFontHeight)
        return Error::invalidArgument("font height " + std::to_string(params.fontHeight) + " out of range");
    FtLibrary library;
    if (!library.get())
        return Error::io("cannot start FreeType");
    auto font = openFontOrFallback(library.get(), params);
    if (!font)
        return font.error();
    auto layout = layoutText(*font, params.text);
    if (!layout)
        return layout.error();
    const PixelExtent extent = pixelExtent(*layout);

    std::int64_t width = extent.width() + 8;
    const std::int64_t height = extent.height() + 8;
    if (params.italic) {
        // Italic text leans into the next cell: one space more.
        auto space = layoutText(*font, " ");
        if (!space)
            return space.error();
        width += pixelExtent(*space).width();
    }
    if (width > kMaxOverlaySide || height > kMaxOverlaySide || !Bitmap::sizeAllowed(width, height))
        return Error::io("the text is too large to draw");

    const std::uint32_t back = params.backColour & 0xFFFFFF;
    auto canvas = Bitmap::filled(int(width), int(height), back != 0 ? opaqueColour(back) : 0);
    if (!canvas)
        return canvas.error();
    // The pen origin lands on column 0 and the extent's top on row 0.
    const double originY = -double(extent.top);
    for (int y = 0; y < canvas->height(); y += kTileSide) {
        for (int x = 0; x < canvas->width(); x += kTileSide) {
            const int w = std::min(kTileSide, canvas->width() - x), h = std::min(kTileSide, canvas->height() - y);
            if (Status drawn = drawTile(*canvas, x, y, w, h, originY, *layout, params); !drawn)
                return drawn.error();
        }
    }
    unpremultiply(*canvas);
    return canvas;
}

int clampToInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

OverlayPosition TextAnchorPosition(int anchor, int w, int h, int W, int H, OverlayPosition current)
{
    // Halves truncate before the subtraction; 64 bits keep extreme sizes exact.
    const std::int64_t centreX = std::int64_t(w / 2) - W / 2, right = std::int64_t(w) - W;
    const std::int64_t middleY = std::int64_t(h / 2) - H / 2, bottom = std::int64_t(h) - H;
    const auto at = [](std::int64_t x, std::int64_t y) { return OverlayPosition{clampToInt(x), clampToInt(y)}; };
    switch (anchor) {
    case 1: return at(0, 0);
    case 2: return at(centreX, 0);
    case 3: return at(right, 0);
    case 4: return at(0, middleY);
    case 5: return at(right, middleY);
    case 6: return at(centreX, middleY);
    case 7: return at(0, bottom);
    case 8: return at(centreX, bottom);
    case 9: return at(right, bottom);
    default: return current;
    }
}

Result<Bitmap> RenderTextOverlay(const TextOverlayParams& params)
{
    try {
        return drawTextOverlay(params);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

}  // namespace vantelo
