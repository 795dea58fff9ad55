// The codec settings' declarations and what is made from them.
#include "settings/codec_settings.h"

#include "imagefiles/gif_code.h"

namespace vantelo {
namespace {

// The name for a stored index, or an empty view when k is negative or past the end, so callers may
// probe any index.
template <std::size_t N>
std::string_view nameIn(const std::string_view (&names)[N], int k)
{
    return k >= 0 && std::size_t(k) < N ? names[k] : std::string_view();
}

// The position in each of these lists is the number that gets stored, so reordering or inserting
// names changes the meaning of saved settings. "lzw" is 1, which is also TIFFC's default.
constexpr std::string_view kTiffCompressions[] = {"none", "lzw", "packbits", "deflate", "jpeg"};
constexpr std::string_view kGifDithers[] = {"nearest", "floyd-steinberg", "stucki", "sierra", "burkes"};
// These indexes are kept in bits 8 to 15 of the GIF code, with the dither in bits 0 to 7:
// "quantize" is index 7 and contributes 0x0700.
constexpr std::string_view kGifReductions[] = {"none",       "windows20", "windows256", "windowsgray",
                                               "monochrome", "grayscale", "netscape",   "quantize",
                                               "quantizewindows", "palette"};

// Fields left out take the defaults of CodecSetting, so a flag has the range 0 to 1 and starts at
// 0. For WEBPQUALITY, AVIFQUALITY and JXLQUALITY that same 0 lies below lo, and so means "not set"
// until a value is given. A key named in follows must itself be in this table.
const CodecSetting kCodecSettings[] = {
    {.iniKey = "JPEGQ", .stored = &Settings::jpegQuality, .encoded = &EncodeOptions::jpegQuality,
     .startValue = 80, .keyDefault = 80, .lo = 1, .hi = 100,
     .options = {{{.name = "--jpeg-quality", .help = "{0}"}}}},
    {.iniKey = "PNGLVL", .stored = &Settings::pngLevel, .encoded = &EncodeOptions::pngLevel,
     .startValue = 0, .keyDefault = 5, .lo = 0, .hi = 9,
     .options = {{{.name = "--png-level", .help = "{0}"}}}},
    {.iniKey = "TIFFC", .stored = &Settings::tiffCompression, .encoded = &EncodeOptions::tiffCompression,
     .startValue = 1, .keyDefault = 1, .lo = 0, .hi = 4,
     .options = {{{.name = "--tiff-compression", .names = [](int k) { return nameIn(kTiffCompressions, k); },
                   .nameCount = int(std::size(kTiffCompressions))}}}},
    {.iniKey = "GIFDI", .stored = &Settings::gifCode, .encoded = &EncodeOptions::gifCode,
     .startValue = kDefaultGifCode, .keyDefault = kDefaultGifCode, .lo = 0, .hi = 0xFFFF,
     .options = {{{.name = "--gif-dither", .names = [](int k) { return nameIn(kGifDithers, k); },
                   .nameCount = int(std::size(kGifDithers)), .shift = 0},
                  {.name = "--gif-reduction", .names = [](int k) { return nameIn(kGifReductions, k); },
                   .nameCount = int(std::size(kGifReductions)), .shift = 8}}}},
    {.iniKey = "J2KQUALITY", .stored = &Settings::j2kQuality, .encoded = &EncodeOptions::j2kQuality,
     .startValue = 0, .keyDefault = 80, .lo = 1, .hi = 100,
     .options = {{{.name = "--j2k-quality", .help = "{0}"}}}},
    {.iniKey = "J2KLOSSLESS", .stored = &Settings::j2kLossless, .encoded = &EncodeOptions::j2kLossless,
     .options = {{{.name = "--j2k-lossless", .help = "lossless JPEG 2000"}}}},
    {.iniKey = "WEBPQUALITY", .stored = &Settings::webpQuality, .encoded = &EncodeOptions::webpQuality,
     .lo = 1, .hi = 100, .follows = "JPEGQ",
     .options = {{{.name = "--webp-quality", .help = "{0} (default: the JPEG quality)"}}}},
    {.iniKey = "WEBPLOSSLESS", .stored = &Settings::webpLossless, .encoded = &EncodeOptions::webpLossless,
     .options = {{{.name = "--webp-lossless", .help = "lossless WebP"}}}},
    {.iniKey = "AVIFQUALITY", .stored = &Settings::avifQuality, .encoded = &EncodeOptions::avifQuality,
     .lo = 1, .hi = 100, .otherwise = kDefaultAvifQuality,
     .options = {{{.name = "--avif-quality", .help = "{0} (default: 60)"}}}},
    {.iniKey = "JXLQUALITY", .stored = &Settings::jxlQuality, .encoded = &EncodeOptions::jxlQuality,
     .lo = 1, .hi = 100, .follows = "JPEGQ",
     .options = {{{.name = "--jxl-quality", .help = "{0} (default: the JPEG quality; 90 is visually lossless)"}}}},
    {.iniKey = "JXLLOSSLESS", .stored = &Settings::jxlLossless, .encoded = &EncodeOptions::jxlLossless,
     .options = {{{.name = "--jxl-lossless", .help = "lossless JPEG XL"}}}},
};

// The variant holds a pointer to either an int or a bool member; both are read as int, a bool as 0
// or 1.
int storedValue(const Settings& settings, const CodecSetting& setting)
{
    return std::visit([&](auto member) { return int(settings.*member); }, setting.stored);
}

// Converts to the member's own type, so any nonzero value stored in a bool becomes true. No range
// is checked here; encodedValue deals with values outside it.
void store(Settings& settings, const CodecSetting& setting, int value)
{
    std::visit([&](auto member) { settings.*member = static_cast<std::remove_reference_t<decltype(settings.*member)>>(value); },
               setting.stored);
}

bool inRange(const CodecSetting& setting, int value)
{
    return value >= setting.lo && value <= setting.hi;
}

// The value the encoder gets for a setting.
int encodedValue(const Settings& settings, const CodecSetting& setting)
{
    const int value = storedValue(settings, setting);
    // A value in range wins. Otherwise the followed setting is asked first, then the setting's own
    // replacement. J2KQUALITY at its start value 0 has neither, so the encoder gets 0.
    if (inRange(setting, value))
        return value;
    if (!setting.follows.empty()) {
        // Dereferenced without a null check, which holds because the table's follows entries name
        // an existing key. Only one step is followed: with WEBPQUALITY 0 and JPEGQ 75 the result
        // is 75, and with JPEGQ at 0 too it is JPEGQ's key default, 80.
        const CodecSetting& other = *codecSetting(setting.follows);
        const int followed = storedValue(settings, other);
        return inRange(other, followed) ? followed : other.keyDefault;
    }
    return setting.otherwise == kAsStored ? value : setting.otherwise;
}

}  // namespace

std::span<const CodecSetting> codecSettings()
{
    return kCodecSettings;
}

// An exact, case-sensitive match. The pointer leads into the static table and stays valid for the
// whole run.
const CodecSetting* codecSetting(std::string_view iniKey)
{
    for (const CodecSetting& setting : kCodecSettings)
        if (setting.iniKey == iniKey)
            return &setting;
    return nullptr;
}

// Differs from the key defaults where the table gives two values: PNGLVL starts at 0 here but
// becomes 5 in setCodecKeyDefaults, and J2KQUALITY is 0 here but 80 there.
void setCodecStartValues(Settings& settings)
{
    for (const CodecSetting& setting : kCodecSettings)
        store(settings, setting, setting.startValue);
}

void setCodecKeyDefaults(Settings& settings)
{
    for (const CodecSetting& setting : kCodecSettings)
        store(settings, setting, setting.keyDefault);
}

EncodeOptions encodeOptionsFrom(const Settings& settings)
{
    // Members of EncodeOptions that no table entry names keep their own defaults.
    EncodeOptions options;
    for (const CodecSetting& setting : kCodecSettings) {
        const int value = encodedValue(settings, setting);
        std::visit([&](auto member) { options.*member = static_cast<std::remove_reference_t<decltype(options.*member)>>(value); },
                   setting.encoded);
    }
    return options;
}

void setFromOption(Settings& settings, const CodecSetting& setting, const CodecOption& option, int value)
{
    // Numbers and flags have no names list and replace the whole stored value.
    if (!option.names) {
        store(settings, setting, value);
        return;
    }
    // A choice replaces its 8 bits; the value keeps only the bits of the
    // setting's choices (a GIF code is its dither and its reduction).
    int kept = 0;
    for (const CodecOption& o : setting.options)
        if (o.names)
            kept |= 0xFF << o.shift;
    // With a stored GIF code of 0x0203 and "quantize" (7) for --gif-reduction, kept is 0xFFFF and
    // bits is 0xFF00. The dither 0x0003 survives and the result is 0x0703.
    const int bits = 0xFF << option.shift;
    store(settings, setting, (storedValue(settings, setting) & kept & ~bits) | ((value << option.shift) & bits));
}

}  // namespace vantelo
