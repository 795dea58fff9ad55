// The GIF writer's colour reduction: a palette chosen by the GifCode's reduction,
// then the picture mapped onto it with the GifCode's dither.
#include "imagefiles/codecs/gif_reduction.h"
#include "imagefiles/codecs/gif_internal.h"
#include "imagefiles/colour_reduction_internal.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <limits>
#include <memory>

namespace vantelo::codecs::gif {
namespace {

constexpr std::uint32_t kRgbMask = 0xFFFFFF;
constexpr std::uint32_t kOpaque = 0xFF000000u;

std::uint32_t opaqueRgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return argb(255, r, g, b); }

// The static colours of the Windows default palette, as 0xRRGGBB.
constexpr std::uint32_t kStaticFirst[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                            0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
constexpr std::uint32_t kStaticLast[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                           0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

void appendCube(std::vector<std::uint32_t>& palette)
{
    for (std::uint32_t r = 0; r < 6; ++r)
        for (std::uint32_t g = 0; g < 6; ++g)
            for (std::uint32_t b = 0; b < 6; ++b)
                palette.push_back(opaqueRgb(r * 0x33, g * 0x33, b * 0x33));
}

int squaredDistance(std::uint32_t a, std::uint32_t b)
{
    const int dr = int(redOf(a)) - int(redOf(b));
    const int dg = int(greenOf(a)) - int(greenOf(b));
    const int db = int(blueOf(a)) - int(blueOf(b));
    return dr * dr + dg * dg + db * db;
}

// a / d rounded to the nearest integer, halves away from zero.
constexpr int roundedQuotient(int a, int d) { return a >= 0 ? (a + d / 2) / d : -((-a + d / 2) / d); }

int clampChannel(int v) { return std::clamp(v, 0, 255); }

constexpr DiffusionTap kFloydSteinberg[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
constexpr DiffusionTap kStucki[] = {{1, 0, 8},  {2, 0, 4},  {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4},
                                    {2, 1, 2},  {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4},  {1, 2, 2}, {2, 2, 1}};
constexpr DiffusionTap kSierra[] = {{1, 0, 5},  {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5},
                                    {1, 1, 4},  {2, 1, 2}, {-1, 2, 2}, {0, 2, 3},  {1, 2, 2}};
constexpr DiffusionTap kBurkes[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}};

// The kernels reach at most this far sideways and down.
constexpr int kReach = 2;

constexpr DiffusionKernel kernelFor(GifDither dither)
{
    switch (dither) {
    case GifDither::Nearest:
        break;
    case GifDither::FloydSteinberg:
        return {kFloydSteinberg, 16};
    case GifDither::Stucki:
        return {kStucki, 42};
    case GifDither::Sierra:
        return {kSierra, 32};
    case GifDither::Burkes:
        return {kBurkes, 32};
    }
    return {};
}

// ---------------------------------------------------------------------------
// The writer's steps
// ---------------------------------------------------------------------------

bool isTransparentPixel(std::uint32_t p, std::uint32_t transparentColour)
{
    return alphaOf(p) == 0 || (p & kRgbMask) == transparentColour;
}

// Point every transparent pixel of the source bitmap at palette entry index.
void markTransparent(const Bitmap& source, std::uint32_t transparentColour, int index, IndexedPicture& picture)
{
    for (std::size_t i = 0; i < source.pixelCount(); ++i)
        if (isTransparentPixel(source.data()[i], transparentColour))
            picture.indices[i] = std::uint8_t(index);
}

int paletteIndexOf(const std::vector<std::uint32_t>& palette, std::uint32_t rgb)
{
    for (std::size_t i = 0; i < palette.size(); ++i)
        if ((palette[i] & kRgbMask) == rgb)
            return int(i);
    return -1;
}

// The picture's colours as the save depth reduced them, opaque; transparent
// pixels (judged on the source bitmap) become the transparent colour.
Result<Bitmap> workingCopy(const SaveImage& image)
{
    // The source bitmap exists already, so its size needs no limit here.
    auto copy = Bitmap::create(image.width(), image.height(), Limits{std::numeric_limits<std::uint64_t>::max()});
    if (!copy)
        return copy.error();
    const std::uint32_t tc = image.transparentColour() & kRgbMask;
    for (int y = 0; y < image.height(); ++y) {
        std::uint32_t* row = copy->row(y);
        image.pixelRow(y, row);
        const std::uint32_t* source = image.bitmap().row(y);
        for (int x = 0; x < image.width(); ++x) {
            if (image.transparent() && isTransparentPixel(source[x], tc))
                row[x] = tc;
            row[x] |= kOpaque;
        }
    }
    return copy;
}

// The palette a reduction gives the picture: a fixed one, or an adaptive one of
// at most maxColours that pixels of ignoredColour do not shape.
Result<std::vector<std::uint32_t>> paletteFor(GifReduction reduction, const Bitmap& picture, int maxColours,
                                              std::optional<std::uint32_t> ignoredColour)
{
    switch (reduction) {
    case GifReduction::Quantize:
    case GifReduction::Palette:
        return adaptivePalette(picture, maxColours, ignoredColour);
    case GifReduction::QuantizeWindows: {
        auto adaptive = adaptivePalette(picture, maxColours, ignoredColour);
        if (!adaptive)
            return adaptive.error();
        return snappedToHalftone(*adaptive);
    }
    default:
        return fixedPalette(reduction);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Fixed palettes
// ---------------------------------------------------------------------------

std::vector<std::uint32_t> windows20Palette()
{
    std::vector<std::uint32_t> palette;
    for (std::uint32_t c : kStaticFirst)
        palette.push_back(c | kOpaque);
    for (std::uint32_t c : kStaticLast)
        palette.push_back(c | kOpaque);
    return palette;
}

std::vector<std::uint32_t> halftonePalette()
{
    std::vector<std::uint32_t> palette;
    for (std::uint32_t c : kStaticFirst)
        palette.push_back(c | kOpaque);
    appendCube(palette);
    // Four greys between each pair of neighbouring cube greys: round(k * 51 / 5).
    for (std::uint32_t k = 1; k < 25; ++k)
        if (k % 5 != 0) {
            const std::uint32_t v = (k * 102 + 5) / 10;
            palette.push_back(opaqueRgb(v, v, v));
        }
    for (std::uint32_t c : kStaticLast)
        palette.push_back(c | kOpaque);
    return palette;
}

std::vector<std::uint32_t> windowsGreyPalette()
{
    std::vector<std::uint32_t> palette;
    for (std::uint32_t v = 0; v < 256; v += 17)
        palette.push_back(opaqueRgb(v, v, v));
    return palette;
}

std::vector<std::uint32_t> monochromePalette() { return {opaqueRgb(0, 0, 0), opaqueRgb(255, 255, 255)}; }

std::vector<std::uint32_t> greyScalePalette()
{
    std::vector<std::uint32_t> palette;
    for (std::uint32_t v = 0; v < 256; ++v)
        palette.push_back(opaqueRgb(v, v, v));
    return palette;
}

std::vector<std::uint32_t> netscapePalette()
{
    std::vector<std::uint32_t> palette;
    appendCube(palette);
    return palette;
}

std::vector<std::uint32_t> fixedPalette(GifReduction reduction)
{
    switch (reduction) {
    case GifReduction::Windows20:
        return windows20Palette();
    case GifReduction::None:
    case GifReduction::Windows256:
        return halftonePalette();
    case GifReduction::WindowsGray:
        return windowsGreyPalette();
    case GifReduction::Monochrome:
        return monochromePalette();
    case GifReduction::Grayscale:
        return greyScalePalette();
    case GifReduction::Netscape:
        return netscapePalette();
    case GifReduction::Quantize:
    case GifReduction::QuantizeWindows:
    case GifReduction::Palette:
        break;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Adaptive palettes
// ---------------------------------------------------------------------------

Result<std::vector<std::uint32_t>> adaptivePalette(const Bitmap& picture, int maxColours,
                                                   std::optional<std::uint32_t> ignoredColour)
{
    maxColours = std::clamp(maxColours, 2, 256);
    // Ignored pixels go in fully transparent, and libimagequant gives them an
    // entry of their own, which is dropped below.
    const int asked = ignoredColour ? std::min(256, maxColours + 1) : maxColours;
    auto quantized = runQuantizer(picture, {asked, ignoredColour, false, false});
    if (!quantized)
        return quantized.error();

    std::vector<std::uint32_t> palette;
    for (const QuantizedColour& c : quantized->palette)
        if (c.a >= 128)
            palette.push_back(opaqueRgb(c.r, c.g, c.b));
    if (int(palette.size()) > maxColours)
        palette.resize(std::size_t(maxColours));
    // A picture made only of ignored pixels still needs one entry.
    if (palette.empty())
        palette.push_back(opaqueRgb(0, 0, 0));
    return palette;
}

std::vector<std::uint32_t> snappedToHalftone(std::span<const std::uint32_t> palette)
{
    const std::vector<std::uint32_t> halftone = halftonePalette();
    NearestColour finder(halftone);
    std::vector<std::uint32_t> out;
    for (std::uint32_t c : palette) {
        const std::uint32_t snapped = halftone[std::size_t(finder.nearest(int(redOf(c)), int(greenOf(c)),
                                                                          int(blueOf(c))))];
        if (std::find(out.begin(), out.end(), snapped) == out.end())
            out.push_back(snapped);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Nearest colour
// ---------------------------------------------------------------------------

namespace {
constexpr int kCellBits = 3;  // 8 levels a side
constexpr int kCellsPerAxis = 256 >> kCellBits;
}  // namespace

NearestColour::NearestColour(std::span<const std::uint32_t> palette, int excluded)
    : m_cells(std::size_t(kCellsPerAxis * kCellsPerAxis * kCellsPerAxis))
{
    assert(!palette.empty() && palette.size() <= 256);
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
        m_palette.push_back(palette[i] & kRgbMask);
        if (int(i) != excluded)
            m_usable.push_back(std::uint8_t(i));
    }
    assert(!m_usable.empty());
}

void NearestColour::fillCell(int cell)
{
    const int lo[3] = {(cell >> 10) << kCellBits, ((cell >> 5) & 31) << kCellBits, (cell & 31) << kCellBits};
    const int side = (1 << kCellBits) - 1;
    // Squared distances from v to the nearest and the farthest level of the
    // cell along one axis, added to n and f.
    auto axis = [&](int v, int a, int& n, int& f) {
        const int l = lo[a], h = lo[a] + side;
        const int near = v < l ? l - v : v > h ? v - h : 0;
        const int far = std::max(std::abs(v - l), std::abs(v - h));
        n += near * near;
        f += far * far;
    };
    // Whatever colour of the cell is looked up, some entry lies within the
    // smallest farthest distance; an entry farther than that from the whole
    // cell is never the nearest.
    int bound = INT_MAX;
    int nearestDistance[256];
    for (std::size_t k = 0; k < m_usable.size(); ++k) {
        const std::uint32_t c = m_palette[m_usable[k]];
        int n = 0, f = 0;
        axis(int(redOf(c)), 0, n, f);
        axis(int(greenOf(c)), 1, n, f);
        axis(int(blueOf(c)), 2, n, f);
        nearestDistance[k] = n;
        bound = std::min(bound, f);
    }
    Cell& out = m_cells[std::size_t(cell)];
    out.start = std::int32_t(m_candidates.size());
    for (std::size_t k = 0; k < m_usable.size(); ++k)
        if (nearestDistance[k] <= bound)
            m_candidates.push_back(std::uint32_t(m_usable[k]) << 24 | m_palette[m_usable[k]]);
    out.count = std::int32_t(m_candidates.size()) - out.start;
}

int NearestColour::nearest(int r, int g, int b)
{
    const int cell = ((r >> kCellBits) << 10) | ((g >> kCellBits) << 5) | (b >> kCellBits);
    if (m_cells[std::size_t(cell)].start < 0)
        fillCell(cell);
    const Cell& c = m_cells[std::size_t(cell)];
    const std::uint32_t* candidate = m_candidates.data() + c.start;
    if (c.count == 1)
        return int(candidate[0] >> 24);
    int best = 0;
    int bestDistance = INT_MAX;
    // Candidates are in index order, so a strict comparison keeps the lower
    // index on ties.
    for (int k = 0; k < c.count; ++k) {
        const std::uint32_t e = candidate[k];
        const int dr = r - int(redOf(e)), dg = g - int(greenOf(e)), db = b - int(blueOf(e));
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(e >> 24);
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Error diffusion
// ---------------------------------------------------------------------------

DiffusionKernel diffusionKernel(GifDither dither) { return kernelFor(dither); }

namespace {

// The error-diffusion scan, one instance per kernel so that the weights and
// the divisor are constants to the compiler.
template <GifDither kDither>
void diffuse(const Bitmap& picture, std::span<const std::uint32_t> palette, NearestColour& finder,
             int transparentIndex, std::uint32_t tc, std::uint8_t* out)
{
    constexpr DiffusionKernel kernel = kernelFor(kDither);
    constexpr int divisor = kernel.divisor;
    const int width = picture.width(), height = picture.height();
    const bool transparent = transparentIndex >= 0;

    // Error rows for this row and the next two, R, G, B per pixel in units of
    // 1/divisor, with room for the kernels' reach on either side.
    const std::size_t rowLength = (std::size_t(width) + 2 * kReach) * 3;
    std::vector<int> errors[kReach + 1];
    for (auto& e : errors)
        e.assign(rowLength, 0);

    for (int y = 0; y < height; ++y) {
        const bool forward = y % 2 == 0;
        const int step = forward ? 1 : -1;
        const std::uint32_t* row = picture.row(y);
        std::uint8_t* indices = out + std::size_t(y) * std::size_t(width);
        int* const rows[kReach + 1] = {errors[0].data(), errors[1].data(), errors[2].data()};
        for (int i = 0; i < width; ++i) {
            const int x = forward ? i : width - 1 - i;
            const std::uint32_t p = row[x];
            // Transparent pixels neither pass on nor keep the error they get.
            if (transparent && (p & kRgbMask) == tc) {
                indices[x] = std::uint8_t(transparentIndex);
                continue;
            }
            const std::ptrdiff_t at = std::ptrdiff_t(x + kReach) * 3;
            const int* received = rows[0] + at;
            const int r = clampChannel(int(redOf(p)) + roundedQuotient(received[0], divisor));
            const int g = clampChannel(int(greenOf(p)) + roundedQuotient(received[1], divisor));
            const int b = clampChannel(int(blueOf(p)) + roundedQuotient(received[2], divisor));
            const int k = finder.nearest(r, g, b);
            indices[x] = std::uint8_t(k);
            const std::uint32_t c = palette[std::size_t(k)];
            const int er = r - int(redOf(c)), eg = g - int(greenOf(c)), eb = b - int(blueOf(c));
            if ((er | eg | eb) == 0)
                continue;
            for (const DiffusionTap& tap : kernel.taps) {
                int* target = rows[tap.dy] + at + step * tap.dx * 3;
                target[0] += er * tap.weight;
                target[1] += eg * tap.weight;
                target[2] += eb * tap.weight;
            }
        }
        // The next row's errors move up; the finished row's buffer, cleared,
        // becomes the last.
        std::fill(errors[0].begin(), errors[0].end(), 0);
        for (int k = 0; k < kReach; ++k)
            errors[k].swap(errors[k + 1]);
    }
}

}  // namespace

std::vector<std::uint8_t> mapToPalette(const Bitmap& picture, std::span<const std::uint32_t> palette,
                                       GifDither dither, int transparentIndex, std::uint32_t transparentColour)
{
    std::vector<std::uint8_t> out(picture.pixelCount());
    NearestColour finder(palette, transparentIndex);
    const std::uint32_t tc = transparentColour & kRgbMask;
    switch (dither) {
    case GifDither::Nearest:
        break;
    case GifDither::FloydSteinberg:
        diffuse<GifDither::FloydSteinberg>(picture, palette, finder, transparentIndex, tc, out.data());
        return out;
    case GifDither::Stucki:
        diffuse<GifDither::Stucki>(picture, palette, finder, transparentIndex, tc, out.data());
        return out;
    case GifDither::Sierra:
        diffuse<GifDither::Sierra>(picture, palette, finder, transparentIndex, tc, out.data());
        return out;
    case GifDither::Burkes:
        diffuse<GifDither::Burkes>(picture, palette, finder, transparentIndex, tc, out.data());
        return out;
    }
    for (std::size_t i = 0; i < picture.pixelCount(); ++i) {
        const std::uint32_t p = picture.data()[i];
        out[i] = transparentIndex >= 0 && (p & kRgbMask) == tc
                     ? std::uint8_t(transparentIndex)
                     : std::uint8_t(finder.nearest(int(redOf(p)), int(greenOf(p)), int(blueOf(p))));
    }
    return out;
}

int reserveTransparentEntry(std::vector<std::uint32_t>& palette, std::uint32_t transparentColour)
{
    const std::uint32_t tc = transparentColour & kRgbMask;
    if (const int index = paletteIndexOf(palette, tc); index >= 0)
        return index;
    if (palette.size() < 256) {
        palette.push_back(tc | kOpaque);
        return int(palette.size()) - 1;
    }
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < palette.size(); ++i)
        if (squaredDistance(palette[i], tc) < squaredDistance(palette[nearest], tc))
            nearest = i;
    palette[nearest] = tc | kOpaque;
    return int(nearest);
}

// ---------------------------------------------------------------------------
// The writer's reduction
// ---------------------------------------------------------------------------

Result<GifPicture> reduceForGif(const SaveImage& image, int gifCode)
{
    const GifReduction reduction = gifReductionForSave(gifCode);
    const GifDither dither = gifDitherForSave(gifCode);
    const bool transparent = image.transparent();
    const std::uint32_t tc = image.transparentColour() & kRgbMask;
    GifPicture out;

    // Pictures saved at 1 or 4 bits already have a palette: keep it, with room
    // for the transparent colour.
    if (image.palettised()) {
        const std::size_t count = std::size_t(image.width()) * std::size_t(image.height());
        out.picture.palette = image.palette();
        out.picture.indices.assign(image.indexRow(0), image.indexRow(0) + count);
        if (!transparent)
            return out;
        int index = paletteIndexOf(out.picture.palette, tc);
        if (index < 0 && out.picture.palette.size() < 256) {
            out.picture.palette.push_back(tc | kOpaque);
            index = int(out.picture.palette.size()) - 1;
        }
        if (index >= 0) {
            markTransparent(image.bitmap(), tc, index, out.picture);
            out.transparentIndex = index;
            return out;
        }
        // 256 colours and none of them transparent: reduce again from the pixels.
    }

    // The bitmap itself serves when the save depth leaves its colours alone.
    const bool direct = !image.palettised() && !transparent && (image.depth() == 24 || image.depth() == 32);
    Bitmap copy;
    if (!direct) {
        auto made = workingCopy(image);
        if (!made)
            return made.error();
        copy = made.take();
    }
    // The working copy holds the transparent colour exactly where the picture
    // is transparent.
    const Bitmap& source = direct ? image.bitmap() : copy;

    // "Palette" keeps the picture's own colours when they fit, the transparent
    // colour among them.
    if (reduction == GifReduction::Palette) {
        if (auto own = distinctColours(source, 256)) {
            int index = -1;
            if (transparent) {
                index = paletteIndexOf(*own, tc);
                if (index < 0 && own->size() < 256) {
                    own->push_back(tc | kOpaque);
                    index = int(own->size()) - 1;
                }
            }
            if (!transparent || index >= 0) {
                out.picture = indexExactly(source, std::move(*own));
                out.transparentIndex = index;
                return out;
            }
        }
    }

    // An adaptive palette leaves room for the transparent colour.
    auto palette = paletteFor(reduction, source, transparent ? 255 : 256,
                              transparent ? std::optional<std::uint32_t>(tc) : std::nullopt);
    if (!palette)
        return palette.error();
    int transparentIndex = -1;
    if (transparent) {
        transparentIndex = reserveTransparentEntry(*palette, tc);
        // Opaque pixels need an entry besides the transparent one.
        if (palette->size() < 2)
            palette->push_back(tc == 0 ? opaqueRgb(255, 255, 255) : opaqueRgb(0, 0, 0));
    }
    out.picture.indices = mapToPalette(source, *palette, dither, transparentIndex, tc);
    out.picture.palette = palette.take();
    out.transparentIndex = transparentIndex;
    return out;
}

}  // namespace vantelo::codecs::gif
