// vantelo-convert's options, one row each: what value it takes, what it fills, its help.
#include "option_table.h"

#include <algorithm>

#include "imagefiles/format_table.h"
#include "ops/blend.h"
#include "ops/convolution.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/round_corners.h"
#include "ops/text_overlay.h"
#include "ops/tone.h"
#include "settings/codec_settings.h"
#include "value_text.h"

namespace vantelo::cli {
namespace {

using K = ValueKind;
using Op = OperationKind;

// Names by index for the rows below.
std::string_view nameIn(std::span<const std::string_view> names, int k)
{
    // An index outside the list gives an empty name instead of a read past the end. namesOf skips
    // empty names, so a range wider than its name list shows nothing extra. The sign test stands
    // before the cast, because a negative int turns into a huge std::size_t.
    return k >= 0 && std::size_t(k) < names.size() ? names[std::size_t(k)] : std::string_view();
}
// Same lookup for tables of C strings. The array's element type picks the overload, since a const
// char* array cannot convert to a span of string_view.
std::string_view nameIn(std::span<const char* const> names, int k)
{
    // Building the view measures the string up to its terminating null, so no entry within the
    // table's size may be a null pointer.
    return k >= 0 && std::size_t(k) < names.size() ? std::string_view(names[std::size_t(k)]) : std::string_view();
}

constexpr std::string_view kLanguages[] = {"ko", "en"};
// English names of the text's place presets (index 1..9; 0 is a free position).
constexpr std::string_view kAnchorNames[] = {"",           "top-left",     "top-centre", "top-right",
                                             "middle-left", "middle-right", "centre",     "bottom-left",
                                             "bottom-centre", "bottom-right"};
// The order is tied to the cut array in readCorners: the index found here picks the flag there. A
// name added, removed or moved needs the same change in that array.
constexpr std::string_view kCorners[] = {"tl", "tr", "bl", "br"};

// Supplies the names of the --format row, so the help and readFormat's refusal both list what
// OutputFormats holds.
std::string_view formatName(int k)
{
    // The first character of the extension is left off for display. substr(1) throws on an empty
    // string, so each entry of OutputFormats needs an extension of at least one character.
    return k >= 0 && std::size_t(k) < OutputFormats.size() ? OutputFormats[std::size_t(k)].extension.substr(1)
                                                            : std::string_view();
}

// Like the other readers, returns an empty string when the value was taken and a message when it
// was refused. The parameter for the option as typed is unnamed because this message does not
// quote it.
std::string readFormat(const OptionRow& row, const std::string&, const std::string& v, Options& o)
{
    const OutputFormat* f = outputFormatByName(v);
    if (!f)
        return "unknown output format '" + v + "' (" + namesOf(row, " ") + ")";
    // Keeps the table's own extension, not the user's spelling, so later code sees one form per
    // format. Unlike the name shown by formatName, it still has its first character.
    o.format = std::string(f->extension);
    return {};
}

// "N%" (hundredths in ranges[0]) or "WxH" (sides in ranges[1]).
std::string readResize(const OptionRow& row, const std::string& arg, const std::string& v, Options& o)
{
    // back() is undefined on an empty string, so emptiness is tested first. An empty value
    // therefore goes on to the WxH form below.
    if (!v.empty() && v.back() == '%') {
        // The percent sign is cut off and the number kept in hundredths, so 12.5% becomes 1250.
        // That is the unit of ranges[0], whose scale is 100, and of o.resize.percent.
        const auto hundredths = parseHundredths(v.substr(0, v.size() - 1));
        // The optional is tested before it is read. rangeText divides the limits by the scale
        // again, so the message shows percentages and not hundredths.
        if (!hundredths || !inRange(*hundredths, row.ranges[0]))
            return arg + ": " + v + " is not a percentage from " + rangeText(row.ranges[0], " to ");
        // The fields are written only after the check, so a refused value leaves o.resize as it
        // was. byPixels tells which of the two forms is in force; the width and height are not
        // touched here.
        o.resize.byPixels = false;
        o.resize.percent = int(*hundredths);
        return {};
    }
    // Searching a lower-case copy lets 800X600 pass like 800x600. The position is then used on v
    // itself, which relies on lowered keeping every character in its place.
    const std::size_t x = lowered(v).find('x');
    // A missing x and a side that is no number both become 0, so the range check below can refuse
    // them with one message. This needs the lower limit in ranges[1] to stay above 0.
    const int w = x == std::string::npos ? 0 : parseInt(v.substr(0, x)).value_or(0);
    const int h = x == std::string::npos ? 0 : parseInt(v.substr(x + 1)).value_or(0);
    if (!inRange(w, row.ranges[1]) || !inRange(h, row.ranges[1]))
        return arg + ": " + v + " is neither N% nor WxH with sides from " + rangeText(row.ranges[1], " to ");
    // Both sides have passed the check at this point, so the three fields change together or not
    // at all.
    o.resize.byPixels = true;
    o.resize.width = w;
    o.resize.height = h;
    return {};
}

// Comma-separated corner names; the corners not named are kept.
std::string readCorners(const OptionRow& row, const std::string& arg, const std::string& v, Options& o)
{
    RoundCornerParams& r = o.roundCorner;
    // Pointers into o.roundCorner in the order of kCorners: tl, tr, bl, br. The loop below writes
    // through them by the index of the name found.
    bool* cut[] = {&r.cutTopLeft, &r.cutTopRight, &r.cutBottomLeft, &r.cutBottomRight};
    // The value states the whole set, so flags left from the defaults or an earlier value are
    // cleared first. After "tl,br" only cutTopLeft and cutBottomRight are true.
    for (bool* c : cut)
        *c = false;
    std::size_t start = 0;
    // Takes one piece per turn and ends at the piece with no comma after it. An empty value is a
    // single empty piece, which leaves all four corners kept.
    for (;;) {
        const std::size_t comma = v.find(',', start);
        // With no further comma, npos is passed as the length and substr takes the rest of the
        // value. Lower-casing lets TL match tl.
        const std::string name = lowered(v.substr(start, comma == std::string::npos ? comma : comma - start));
        // The distance from the start is the corner's index: "br" gives 3. An unknown name gives
        // the size of the list, 4, which the test below tells apart.
        const auto k = std::find(std::begin(kCorners), std::end(kCorners), name) - std::begin(kCorners);
        // An empty piece is neither a corner nor an error, so "tl,,br" and "tl," are accepted.
        // Spaces are not trimmed here, so " br" counts as an unknown name.
        if (k < std::ssize(kCorners))
            *cut[k] = true;
        else if (!name.empty())
            return arg + ": unknown corner '" + name + "' (" + namesOf(row, ", ") + ")";
        if (comma == std::string::npos)
            return {};
        // After a trailing comma start equals v.size(). substr still allows that position and
        // gives an empty piece, and find then reports no comma, so the loop ends on the next turn.
        start = comma + 1;
    }
}

// The operations to which --mode, --alpha and --pos belong. --anchor is not in this group: it
// modifies the text blend alone.
constexpr OperationSet kBlends = {Op::BlendImage, Op::BlendText};

// A row names only the fields that differ from OptionRow's defaults, so a row without a kind is a
// flag. Designated initialisers must follow the order in which OptionRow declares its fields. The
// lambdas capture nothing, because store and names are plain function pointers; whatever they need
// comes in as an argument. The position of a row counts too: it is the order of the help, and a
// row with orPrevious is shown as an alternative to the one directly before it.
const OptionRow kLeadingOptions[] = {
    // Conversion and codecs.
    {.name = "--output", .shortName = 'o', .kind = K::Text, .missing = "needs a folder",
     .store = [](Options& o, const Value& v) { o.output = v.text; },
     .usage = "DIR", .help = "output folder (created when missing); required"},
    {.name = "--format", .shortName = 'f', .kind = K::Custom, .count = int(OutputFormats.size()), .names = formatName,
     .missing = "needs a format", .read = readFormat,
     .usage = "FMT", .help = "{names};\nwithout it each result keeps its source's format"},
    {.name = "--keep-32bit", .store = [](Options& o, const Value&) { o.keep32Bit = true; },
     .help = "save with alpha (32 bits) instead of the source's bit depth"},
    {.name = "--settings", .kind = K::Text, .missing = "needs a file",
     .store = [](Options& o, const Value& v) { o.settingsFile = v.text; },
     .usage = "FILE",
     .help = "codec settings from this INI (section CONFIG); without it the\n"
             "program's INI file when there is one, else JPEG quality 80,\n"
             "PNG level 5, LZW TIFF, JPEG 2000 quality 80, GIF windows256"},
};

// The codec settings' options come between these two lists (codec_settings.cpp).
const OptionRow kOptions[] = {
    {.name = "--no-overwrite", .store = [](Options& o, const Value&) { o.noOverwrite = true; },
     .help = "never replace a file that appears under a result's name"},
    {.name = "--keep-metadata", .store = [](Options& o, const Value&) { o.keepMetadata = true; },
     .help = "results carry the source's EXIF (without its thumbnail), XMP and\n"
             "colour profile: JPEG, PNG, WebP, AVIF, JPEG XL and TIFF (TIFF:\n"
             "profile and XMP only); a profile that does not fit the result's\n"
             "colours, or is damaged, is left out with a log line"},
    {.name = "--keep-time", .store = [](Options& o, const Value&) { o.keepTime = true; },
     .help = "results take their source's modification time"},
    {.name = "--lossless", .store = [](Options& o, const Value&) { o.lossless = true; },
     .help = "JPEG to JPEG --turn-left, --turn-right, --flip-h, --flip-v without\n"
             "recompression (markers copied; partial edge blocks that would move\n"
             "are cut off); other files are converted as usual"},
    {.name = "--auto-orient", .store = [](Options& o, const Value&) { o.autoOrient = true; },
     .help = "turn each picture upright by its EXIF orientation before\n"
             "the operation (sizes are then those of the upright picture);\n"
             "the default (AUTOORIENT=1). With --keep-metadata a format\n"
             "change or colour change keeps the tag instead where the result\n"
             "carries it (JPEG, PNG, WebP, TIFF, JPEG XL), and --lossless\n"
             "turns a tagged JPEG as it is shown"},
    {.name = "--no-auto-orient", .store = [](Options& o, const Value&) { o.autoOrient = false; },
     .help = "leave the pixels as stored (AUTOORIENT=0): a result without\n"
             "the tag then shows a tagged photo on its side"},
    {.name = "--max-pixels", .kind = K::Int, .ranges = {Range{1, int(kMaxPixels)}},
     .store = [](Options& o, const Value& v) { o.maxPixels = v.number; },
     .usage = "N",
     .help = "refuse pictures of more than N pixels (width x height) before\n"
             "reading them; also MAXPIXELS in the settings (default and\n"
             "largest: 268435456)"},
    {.name = "--work-resampler", .kind = K::Choice, .count = std::size(kResamplerNames),
     .names = [](int k) { return nameIn(kResamplerNames, k); },
     .store = [](Options& o, const Value& v) { o.workResampler = v.number; }},
    {.name = "--jobs", .shortName = 'j', .kind = K::Int, .ranges = {Range{1, 256}},
     .store = [](Options& o, const Value& v) { o.jobs = v.number; },
     .usage = "N", .help = "files converted at once (default: the number of processors)"},
    {.name = "--warm-thumbnails", .store = [](Options& o, const Value&) { o.warmThumbnails = true; },
     .usage = "FOLDER...",
     .help = "write the freedesktop thumbnails (128 px) of the\npictures in each folder that have no current one"},
    {.name = "--lang", .kind = K::Choice, .count = std::size(kLanguages),
     .names = [](int k) { return nameIn(kLanguages, k); }, .missing = "takes ko or en", .refusal = "takes ko or en",
     .store = [](Options& o, const Value& v) { o.language = v.text; }, .help = "language of the log lines"},
    {.name = "--quiet", .shortName = 'q', .store = [](Options& o, const Value&) { o.quiet = true; },
     .help = "print only errors"},
    {.name = "--help", .store = [](Options& o, const Value&) { o.help = true; }, .help = "show this help"},
    {.name = "-h", .store = [](Options& o, const Value&) { o.help = true; }, .hidden = true},
    {.name = "--version", .store = [](Options& o, const Value&) { o.version = true; }, .help = "show the version"},

    // Operations, each followed by the options that belong to it alone.
    {.name = "--resize", .kind = K::Custom,
     .ranges = {Range{kMinResizePercent, kMaxResizePercent, 100, "%"}, Range{kMinResizeSide, kMaxResizeSide}},
     .selects = Op::Resize, .read = readResize,
     .usage = "N%\nWxH", .help = "scale by a percentage ({0 to})\nto W x H pixels ({1}), with bars of the blank colour"},
    {.name = "--keep-ratio", .modifies = {Op::Resize}, .store = [](Options& o, const Value&) { o.resize.keepRatio = true; }},
    {.name = "--no-keep-ratio", .modifies = {Op::Resize}, .orPrevious = true,
     .store = [](Options& o, const Value&) { o.resize.keepRatio = false; }},
    {.name = "--blank", .kind = K::Colour, .modifies = {Op::Resize},
     .store = [](Options& o, const Value& v) { o.resize.blankColour = v.colour; }, .usage = "RRGGBB"},
    {.name = "--resampler", .kind = K::Choice, .count = std::size(kResamplerNames),
     .names = [](int k) { return nameIn(kResamplerNames, k); }, .anyCase = true, .modifies = {Op::Resize},
     .store = [](Options& o, const Value& v) { o.resize.resampler = v.number; }},
    {.name = "--gif-use-background", .modifies = {Op::Resize},
     .store = [](Options& o, const Value&) { o.resize.gifUseBackground = true; }},
    {.name = "--gif-transparent-blank", .modifies = {Op::Resize},
     .store = [](Options& o, const Value&) { o.resize.gifTransparentBlank = true; }},
    {.name = "--turn-left", .selects = Op::TurnLeft},
    {.name = "--turn-right", .selects = Op::TurnRight},
    {.name = "--flip-h", .selects = Op::FlipH},
    {.name = "--flip-v", .selects = Op::FlipV},
    {.name = "--rotate", .kind = K::Real, .ranges = {Range{kMinRotateAngle, kMaxRotateAngle}}, .what = "an angle",
     .selects = Op::Rotate, .store = [](Options& o, const Value& v) { o.rotate.angle = v.real; },
     .usage = "DEG", .help = "{0}, counter-clockwise (kernel: --work-resampler)"},
    {.name = "--colour", .kind = K::IntList,
     .ranges = {Range{kMinContrast, kMaxContrast}, Range{kMinBrightness, kMaxBrightness},
                Range{kMinSaturation, kMaxSaturation}},
     .count = 3, .what = "contrast,brightness,saturation ({0}, {1}, {2}; 255 keeps the saturation)",
     .selects = Op::Colour,
     .store = [](Options& o, const Value& v) { o.colour = {v.numbers[0], v.numbers[1], v.numbers[2]}; },
     .usage = "C,B,S", .help = "contrast {0}, brightness {1}, saturation {2}\n(255 keeps the saturation)"},
    {.name = "--gamma", .kind = K::Hundredths, .ranges = {Range{kMinGammaPercent, kMaxGammaPercent, 100}},
     .what = "a gamma", .selects = Op::Gamma,
     .store = [](Options& o, const Value& v) { o.gamma.gammaPercent = v.number; }, .usage = "G", .help = "{0}"},
    {.name = "--greyscale", .selects = Op::Greyscale},
    {.name = "--blend", .kind = K::Text, .selects = Op::BlendImage,
     .store = [](Options& o, const Value& v) { o.blendOverlay = v.text; },
     .usage = "OVERLAY", .help = "blends the overlay picture onto every FILE\n"},
    {.name = "--text", .kind = K::Text, .selects = Op::BlendText,
     .store = [](Options& o, const Value& v) { o.text.text = v.text; }, .usage = "TEXT"},
    {.name = "--font", .kind = K::Text, .refusal = "needs a font family", .modifies = {Op::BlendText},
     .store = [](Options& o, const Value& v) { o.text.fontName = v.text; }, .usage = "NAME"},
    {.name = "--font-height", .kind = K::Int, .ranges = {Range{kMinSettableFontHeight, kMaxSettableFontHeight}},
     .modifies = {Op::BlendText}, .store = [](Options& o, const Value& v) { o.text.fontHeight = v.number; },
     .usage = "{0}"},
    {.name = "--bold", .modifies = {Op::BlendText}, .store = [](Options& o, const Value&) { o.text.bold = true; }},
    {.name = "--italic", .modifies = {Op::BlendText}, .store = [](Options& o, const Value&) { o.text.italic = true; }},
    {.name = "--text-colour", .kind = K::Colour, .modifies = {Op::BlendText},
     .store = [](Options& o, const Value& v) { o.text.textColour = v.colour; }, .usage = "RRGGBB"},
    {.name = "--back-colour", .kind = K::Colour, .modifies = {Op::BlendText},
     .store = [](Options& o, const Value& v) { o.text.backColour = v.colour; }, .usage = "RRGGBB"},
    {.name = "--outline-colour", .kind = K::Colour, .modifies = {Op::BlendText},
     .store = [](Options& o, const Value& v) { o.text.outlineColour = v.colour; }, .usage = "RRGGBB"},
    {.name = "--outline-width", .kind = K::Real, .ranges = {Range{kMinOutlineWidth, kMaxOutlineWidth}},
     .what = "a width", .modifies = {Op::BlendText},
     .store = [](Options& o, const Value& v) { o.text.outlineWidth = v.real; }, .usage = "W"},
    {.name = "--shadow", .modifies = {Op::BlendText}, .store = [](Options& o, const Value&) { o.text.shadow = true; }},
    {.name = "--shadow-colour", .kind = K::Colour, .modifies = {Op::BlendText},
     .store = [](Options& o, const Value& v) { o.text.shadowColour = v.colour; }, .usage = "RRGGBB"},
    // Shared by the image and the text blend.
    {.name = "--mode", .kind = K::NamedIndex, .ranges = {Range{0, int(std::size(kBlendModeNames)) - 1}},
     .names = [](int k) { return nameIn(kBlendModeNames, k); }, .what = "blend mode", .modifies = kBlends,
     .store = [](Options& o, const Value& v) { o.overlay.blendMode = v.number; }, .usage = "M",
     .help = "modes: {names}"},
    {.name = "--alpha", .kind = K::Int, .ranges = {Range{kMinOverlayAlpha, kMaxOverlayAlpha}}, .modifies = kBlends,
     .store = [](Options& o, const Value& v) { o.overlay.alpha = v.number; }, .usage = "{0}"},
    {.name = "--pos", .kind = K::IntList, .count = 2, .what = "X,Y", .modifies = kBlends,
     .store =
         [](Options& o, const Value& v) {
             // The row's count of 2 promises that both numbers are there before store runs. It
             // sets no ranges, so any int is taken for either, negative ones included.
             o.overlay.posX = v.numbers[0];
             o.overlay.posY = v.numbers[1];
         },
     .usage = "X,Y"},
    {.name = "--anchor", .kind = K::NamedIndex, .ranges = {Range{1, int(std::size(kTextAnchorNames)) - 1}},
     .names = [](int k) { return nameIn(kAnchorNames, k); },
     .otherNames = [](int k) { return nameIn(kTextAnchorNames, k); }, .what = "place",
     .modifies = {Op::BlendText}, .excludes = "--pos",
     .store = [](Options& o, const Value& v) { o.textAnchor = v.number; }},
    {.name = "--filter", .kind = K::NamedIndex, .ranges = {Range{0, kFilterPresetCount - 1}},
     .names = [](int k) { return k >= 0 && k < kFilterPresetCount ? std::string_view(kFilterPresets[k].name) : std::string_view(); },
     .what = "preset", .choices = "a name such as \"Sharpen\" or a number {0}", .selects = Op::MatrixFilter,
     .sharesOperation = true,
     .store =
         [](Options& o, const Value& v) {
             // The preset's list holds the nine kernel values first and the divisor at index 9.
             // The bias is not part of what is stored here, so --bias can be combined with a
             // preset.
             const auto values = LoadFilterPreset(v.number);
             // Stops after nine values so that the divisor does not run into the kernel.
             std::copy(values.begin(), values.begin() + 9, o.filter.kernel.begin());
             o.filter.divisor = values[9];
         },
     .usage = "PRESET", .help = "a named 3x3 filter (\"Sharpen\", \"Low Pass Gaussian\", ... or {0})"},
    {.name = "--kernel", .kind = K::IntList, .count = 9, .what = "nine comma-separated integers",
     .selects = Op::MatrixFilter, .sharesOperation = true,
     .store = [](Options& o, const Value& v) { std::copy(v.numbers.begin(), v.numbers.end(), o.filter.kernel.begin()); },
     .usage = "k0,...,k8", .help = "a 3x3 kernel of your own"},
    {.name = "--divisor", .kind = K::Int, .modifies = {Op::MatrixFilter}, .needs = "--kernel",
     .needsWhy = "a preset brings its own divisor",
     .store = [](Options& o, const Value& v) { o.filter.divisor = v.number; }, .usage = "D"},
    {.name = "--bias", .kind = K::Int, .modifies = {Op::MatrixFilter},
     .store = [](Options& o, const Value& v) { o.filter.bias = v.number; }, .usage = "B"},
    {.name = "--round-corners", .kind = K::Int, .ranges = {Range{kMinCornerRadius, kMaxCornerRadius}},
     .what = "a radius", .selects = Op::RoundCorners,
     .store = [](Options& o, const Value& v) { o.roundCorner.radius = v.number; }, .usage = "R", .help = "radius {0}"},
    {.name = "--border", .kind = K::Int, .ranges = {Range{kMinBorderWidth, kMaxBorderWidth}},
     .modifies = {Op::RoundCorners}, .store = [](Options& o, const Value& v) { o.roundCorner.borderWidth = v.number; },
     .usage = "{0}"},
    {.name = "--border-colour", .kind = K::Colour, .modifies = {Op::RoundCorners},
     .store = [](Options& o, const Value& v) { o.roundCorner.borderColour = v.colour; }, .usage = "RRGGBB"},
    {.name = "--corner-colour", .kind = K::Colour, .modifies = {Op::RoundCorners},
     .store = [](Options& o, const Value& v) { o.roundCorner.cornerColour = v.colour; }, .usage = "RRGGBB"},
    {.name = "--corners", .kind = K::Custom, .count = std::size(kCorners),
     .names = [](int k) { return nameIn(kCorners, k); }, .modifies = {Op::RoundCorners}, .read = readCorners,
     .usage = "tl,tr,bl,br"},
};

// "400", "1.99", "0.5": a count of 1/scale units.
std::string scaledText(int value, int scale)
{
    // Whole units need no decimal point. Most rows take this path, as a Range has scale 1 unless
    // it says otherwise.
    if (scale == 1)
        return std::to_string(value);
    // Division rounds towards zero, so with scale 100 the value 199 gives 1 here and leaves 99 for
    // the decimals, making 1.99.
    std::string text = std::to_string(value / scale);
    // The remainder has the sign of value. The sign already stands in front of the whole part, so
    // only the size is kept: -250 gives -2 and 50, shown as -2.5.
    int fraction = std::abs(value % scale);
    // Between -scale and 0 the whole part is 0 and has lost its sign, so it is put back: -50 with
    // scale 100 becomes -0.5 instead of 0.5.
    if (value < 0 && value > -scale)
        text = "-" + text;
    if (fraction != 0) {
        text += '.';
        // Writes one digit per power of ten and stops once nothing is left, so no trailing zeros
        // appear: 150 gives 1.5. Zeros in between are kept: for 105 the rest is 5, which gives 0
        // at unit 10 and 5 at unit 1, so 1.05. The scale must be a power of ten for this to hold.
        for (int unit = scale / 10; unit > 0 && fraction != 0; unit /= 10) {
            text += char('0' + fraction / unit);
            fraction %= unit;
        }
    }
    return text;
}

// A codec setting's option as a row: a flag for a yes/no setting, a choice
// of names, or a number in the setting's range.
OptionRow codecRow(const CodecSetting& setting, const CodecOption& option)
{
    // The row keeps pointers to the setting and the option, so both must live as long as the
    // table. No store function is set; codecSetting marks the row as one whose value goes to
    // o.codec.
    OptionRow row{.name = option.name, .help = option.help, .codecSetting = &setting, .codecOption = &option};
    // The type of the member that the setting is stored in decides this. A bool needs no value, so
    // the row keeps the default kind, Flag, and the names and limits are not looked at.
    if (std::holds_alternative<bool Settings::*>(setting.stored))
        return row;
    // Names go before the numeric range: a setting with names is chosen by name, and its lo and hi
    // are not copied into the row. count has to be set as well, since namesOf walks from 0 to
    // count - 1.
    if (option.names) {
        row.kind = K::Choice;
        row.count = option.nameCount;
        row.names = option.names;
        return row;
    }
    row.kind = K::Int;
    // The scale stays 1, so the limits are shown as the plain integers of the setting.
    row.ranges = {Range{setting.lo, setting.hi}};
    row.usage = "N";
    return row;
}

// Joins the three sources in the order of the help: leading options, codec options, then the rest.
std::vector<OptionRow> allOptions()
{
    std::vector<OptionRow> rows(std::begin(kLeadingOptions), std::end(kLeadingOptions));
    // Iterates by reference because codecRow stores the addresses; a copy made here would leave
    // the rows with dangling pointers. A setting may bring several options and gets one row for
    // each, while an option with an empty name gets none.
    for (const CodecSetting& setting : codecSettings())
        for (const CodecOption& option : setting.options)
            if (!option.name.empty())
                rows.push_back(codecRow(setting, option));
    rows.insert(rows.end(), std::begin(kOptions), std::end(kOptions));
    return rows;
}

}  // namespace

std::span<const OptionRow> optionTable()
{
    // Built on the first call and not changed afterwards, so the span and the row pointers handed
    // out by the find functions stay valid. C++ guarantees that a local static is initialised once
    // even when threads arrive together.
    static const std::vector<OptionRow> rows = allOptions();
    return rows;
}

const OptionRow* findOption(std::string_view arg)
{
    // The whole argument must match: either the full name or exactly a dash and the short letter.
    // "-oDIR" fails the size test and is left to findShortWithValue. Testing shortName first keeps
    // rows without a short letter, which hold 0, out of the comparison.
    for (const OptionRow& row : optionTable())
        if (row.name == arg || (row.shortName && arg.size() == 2 && arg[0] == '-' && arg[1] == row.shortName))
            return &row;
    return nullptr;
}

const OptionRow* findShortWithValue(char shortName)
{
    // Flags are passed over, so 'o' finds --output but 'q' finds nothing, and "-qx" cannot be read
    // as -q with the value x. Pass a real letter: 0 would match rows that have no short name.
    for (const OptionRow& row : optionTable())
        if (row.shortName == shortName && row.takesValue())
            return &row;
    return nullptr;
}

std::string rangeText(const Range& range, std::string_view to)
{
    // The unit follows both ends. With scale 100 and unit "%", limits of 1000 and 50000 would read
    // "10% to 500%"; the --jobs range with ".." reads "1..256".
    return scaledText(range.lo, range.scale) + std::string(range.unit) + std::string(to) +
           scaledText(range.hi, range.scale) + std::string(range.unit);
}

std::string namesOf(const OptionRow& row, std::string_view separator)
{
    // NamedIndex rows list the names their range allows, and that range need not start at 0:
    // --anchor starts at 1 and so leaves out the free position. Other kinds list indexes 0 to
    // count - 1. With a count of 0 the loop does not run, so names may be null there.
    const bool byRange = row.kind == ValueKind::NamedIndex;
    const int first = byRange ? row.ranges[0].lo : 0;
    const int last = byRange ? row.ranges[0].hi : row.count - 1;
    std::string all;
    for (int k = first; k <= last; ++k) {
        // Skipped before the separator is added, so a gap in the names does not leave two
        // separators in a row.
        if (row.names(k).empty())
            continue;
        if (!all.empty())
            all += separator;
        // Shown in lower case because a Choice row without anyCase takes its names only that way;
        // the list then shows what can be typed.
        all += lowered(std::string(row.names(k)));
    }
    return all;
}

std::string withRanges(std::string_view text, const OptionRow& row)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A brace with no closing partner gives npos, just like an ordinary character, and is
        // copied as it stands.
        const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += text[i];
            continue;
        }
        // The part between the braces: "names", "0" or "0 to".
        const std::string_view field = text.substr(i + 1, close - i - 1);
        if (field == "names") {
            out += namesOf(row, " ");
        } else {
            // The first character is the digit of the range, so '2' gives index 2. The field must
            // not be empty, as its first character is read unchecked. An index past the three
            // ranges makes at() throw std::out_of_range.
            const std::size_t index = std::size_t(field[0] - '0');
            out += rangeText(row.ranges.at(index), field.ends_with(" to") ? " to " : "..");
        }
        // Moves to the closing brace, and the loop's own step goes past it. The inserted text is
        // not scanned again, so braces inside a name or unit would stay as they are.
        i = close;
    }
    return out;
}

}  // namespace vantelo::cli
