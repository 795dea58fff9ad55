// Colour (contrast, brightness, saturation), gamma and greyscale: per-channel
// integer rules applied through lookup tables where they depend on v alone.
#include "ops/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>


namespace vantelo {
namespace {

// clsbitmap's pause after each of its passes, so the window stays responsive.
constexpr int kPassPause = 75;

// Beyond these factors every channel that differs from the pixel's mean ends at
// 0 or 255 anyway (|v - m| * s / 255 > 510), so limiting s keeps the result
// exact and (v - m) * s well inside 32 bits.
constexpr int kSaturationLimit = 255 * 511;

// The tables the pixel loops read hold 32-bit entries so that the loops vectorise.
using ChannelTable = std::array<std::int32_t, 256>;

int clampByte(std::int64_t x) { return int(std::clamp<std::int64_t>(x, 0, 255)); }

// The rules in 64-bit arithmetic, so any parameter gives a defined result.
// '/' on signed integers truncates toward zero, as the rules want.
int contrastOf(int v, int contrast)
{
    const std::int64_t d = std::int64_t(std::abs(127 - v)) * contrast / 255;
    return v > 127 ? clampByte(v + d) : clampByte(v - d);
}

int brightnessOf(int v, int brightness) { return clampByte(v + std::int64_t(255 - v) * brightness / 255); }

ChannelTable identityTable()
{
    ChannelTable t;
    for (int v = 0; v < 256; ++v)
        t[v] = v;
    return t;
}

ChannelTable contrastTable(int contrast)
{
    ChannelTable t;
    for (int v = 0; v < 256; ++v)
        t[v] = contrastOf(v, contrast);
    return t;
}

ChannelTable brightnessTable(int brightness)
{
    ChannelTable t;
    for (int v = 0; v < 256; ++v)
        t[v] = brightnessOf(v, brightness);
    return t;
}

bool isIdentity(const ChannelTable& t)
{
    for (int v = 0; v < 256; ++v)
        if (t[v] != v)
            return false;
    return true;
}

// Blue, green and red of source through table into destination; alpha copied.
// source and destination may be the same pixels (each is read before written).
VANTELO_MULTIVERSION
void mapChannels(const std::uint32_t* source, std::uint32_t* destination, std::size_t count,
                 const std::int32_t* __restrict table)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = source[i];
        destination[i] = (p & 0xFF000000u) | std::uint32_t(table[(p >> 16) & 0xFF]) << 16 |
                         std::uint32_t(table[(p >> 8) & 0xFF]) << 8 | std::uint32_t(table[p & 0xFF]);
    }
}

// Channels through table, then the saturation rule around the pixel's mean, in
// place. The division by 255 of a signed product is left to the compiler, which
// turns it into a multiply and shifts with the same truncation toward zero.
VANTELO_MULTIVERSION
void mapAndSaturate(std::uint32_t* __restrict pixels, std::size_t count, const std::int32_t* __restrict table,
                    int saturation)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const int r = table[(p >> 16) & 0xFF], g = table[(p >> 8) & 0xFF], b = table[p & 0xFF];
        const int m = (r + g + b) / 3;
        const int nr = std::clamp(m + (r - m) * saturation / 255, 0, 255);
        const int ng = std::clamp(m + (g - m) * saturation / 255, 0, 255);
        const int nb = std::clamp(m + (b - m) * saturation / 255, 0, 255);
        pixels[i] = (p & 0xFF000000u) | std::uint32_t(nr) << 16 | std::uint32_t(ng) << 8 | std::uint32_t(nb);
    }
}

void applyTable(Bitmap& bitmap, const ChannelTable& table)
{
    if (!bitmap.empty() && !isIdentity(table))
        mapChannels(bitmap.data(), bitmap.data(), bitmap.pixelCount(), table.data());
}

// The channel table (contrast and brightness together) and the saturation in one sweep.
void applyTableAndSaturation(Bitmap& bitmap, const ChannelTable& table, int saturation)
{
    if (bitmap.empty())
        return;
    // Saturation 255 gives m + (v - m) = v: the channels as the table leaves them.
    if (saturation == 255) {
        applyTable(bitmap, table);
        return;
    }
    saturation = std::clamp(saturation, -kSaturationLimit, kSaturationLimit);
    mapAndSaturate(bitmap.data(), bitmap.pixelCount(), table.data(), saturation);
}

// Greyscale weights as single-precision tables, and the same values as exact
// fixed-point integers: every entry is a float of at least 0.072 (or 0), so a
// multiple of 2^-27, and the double sum of three of them is exact too. Adding
// the integers and rounding half to even gives the very index the double sum
// would.
constexpr int kGreyFraction = 27;

struct GreyTables {
    std::array<std::int64_t, 256> red, green, blue;
};

const GreyTables& greyTables()
{
    static const GreyTables tables = [] {
        GreyTables t;
        const double scale = double(std::int64_t(1) << kGreyFraction);
        for (int i = 0; i < 256; ++i) {
            // i x weight in double precision, stored in single precision: the
            // weights as floats (0.213f ...) would miss by one step where the
            // sum lies at x.5 (R 0, G 4, B 120 must give 12, not 11).
            t.red[i] = std::int64_t(double(float(i * 0.213)) * scale);
            t.green[i] = std::int64_t(double(float(i * 0.715)) * scale);
            t.blue[i] = std::int64_t(double(float(i * 0.072)) * scale);
        }
        return t;
    }();
    return tables;
}

std::uint32_t greyPixel(std::int64_t sum)
{
    constexpr std::int64_t kHalf = std::int64_t(1) << (kGreyFraction - 1);
    // Round half to even: a remainder of exactly one half carries only onto an odd integer part.
    const std::int64_t index = std::min<std::int64_t>((sum + kHalf - 1 + ((sum >> kGreyFraction) & 1)) >> kGreyFraction, 255);
    return 0xFF000000u | std::uint32_t(index) * 0x010101u;
}

// Opaque grey of each source pixel into destination (which may be the source).
VANTELO_MULTIVERSION
void greyPixels(const std::uint32_t* source, std::uint32_t* destination, std::size_t count,
                const GreyTables* __restrict tables)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = source[i];
        destination[i] =
            greyPixel(tables->red[(p >> 16) & 0xFF] + tables->green[(p >> 8) & 0xFF] + tables->blue[p & 0xFF]);
    }
}

}  // namespace

void applyContrast(Bitmap& bitmap, int contrast) { applyTable(bitmap, contrastTable(contrast)); }

void applyBrightness(Bitmap& bitmap, int brightness) { applyTable(bitmap, brightnessTable(brightness)); }

void applySaturation(Bitmap& bitmap, int saturation) { applyTableAndSaturation(bitmap, identityTable(), saturation); }

void adjustColour(Bitmap& bitmap, const ColourParams& params)
{
    // Contrast and brightness depend on the channel value alone: one table does both.
    const ChannelTable contrast = contrastTable(params.contrast);
    const ChannelTable brightness = brightnessTable(params.brightness);
    ChannelTable both;
    for (int v = 0; v < 256; ++v)
        both[v] = brightness[contrast[v]];
    applyTableAndSaturation(bitmap, both, params.saturation);
}

double gammaExponent(int gammaPercent) { return 2.0 - gammaPercent / 100.0; }

GammaTable buildGammaTable(double exponent)
{
    GammaTable t;
    if (exponent == 1.0) {
        for (int i = 0; i < 256; ++i)
            t[i] = std::uint8_t(i);
        return t;
    }
    t[0] = 0;
    for (int i = 1; i < 256; ++i) {
        // The +0.5 comes before a rounding of its own (ties to even): the
        // table is a little brighter than plain rounding would make it.
        const double y = std::nearbyint(std::pow(i / 255.0, exponent) * 255.0 + 0.5);
        t[i] = y > 255.0 ? 255 : std::uint8_t(y);
    }
    return t;
}

Status applyGammaTable(const GammaTable& table, const Bitmap& source, Bitmap& destination, OperationControl* control)
{
    if (source.width() != destination.width() || source.height() != destination.height())
        return Error::invalidArgument("the pictures differ in size");
    ChannelTable wide;
    std::copy(table.begin(), table.end(), wide.begin());
    for (int y = 0; y < source.height(); ++y) {
        mapChannels(source.row(y), destination.row(y), std::size_t(source.width()), wide.data());
        if (stopRequested(control))
            return Error::stopped();
    }
    return {};
}

std::uint8_t greyLevel(std::uint32_t pixel)
{
    const GreyTables& t = greyTables();
    return std::uint8_t(greyPixel(t.red[redOf(pixel)] + t.green[greenOf(pixel)] + t.blue[blueOf(pixel)]) & 0xFF);
}

Result<Bitmap> greyscaleBitmap(const Bitmap& source)
{
    auto grey = Bitmap::create(source.width(), source.height());
    if (!grey)
        return grey;
    greyPixels(source.data(), grey->data(), source.pixelCount(), &greyTables());
    return grey;
}

void adjustColour(Bitmap& bitmap, const ColourParams& params, OperationControl* control)
{
    if (!control) {
        adjustColour(bitmap, params);
        return;
    }
    // A runner pauses after each pass.
    applyContrast(bitmap, params.contrast);
    control->pause(kPassPause);
    applyBrightness(bitmap, params.brightness);
    control->pause(kPassPause);
    applySaturation(bitmap, params.saturation);
    control->pause(kPassPause);
}

Status correctGamma(Bitmap& bitmap, const GammaParams& params, OperationControl* control)
{
    if (stopRequested(control))
        return Error::stopped();
    // A table of this call's own: several files may be corrected at once on other threads.
    const GammaTable table = buildGammaTable(gammaExponent(params.gammaPercent));
    return applyGammaTable(table, bitmap, bitmap, control);
}

Status greyscaleInPlace(Bitmap& bitmap)
{
    if (bitmap.empty())
        return Error::noImageData();
    // The grey picture replaces the colours in place: no second picture is needed.
    greyPixels(bitmap.data(), bitmap.data(), bitmap.pixelCount(), &greyTables());
    bitmap.transparent = false;
    bitmap.transparentColour = 0;
    return {};
}

}  // namespace vantelo
