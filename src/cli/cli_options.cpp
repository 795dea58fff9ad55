// Parsing vantelo-convert's arguments; every value is checked for its range.
#include "cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "imagefiles/format_table.h"

namespace vantelo::cli {
namespace {

std::optional<int> parseInt(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || text.empty())
        return std::nullopt;
    return value;
}

int indexIn(const std::vector<std::string>& names, const std::string& value)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == value)
            return int(i);
    return -1;
}

const std::vector<std::string> kTiffCompressions = {"none", "lzw", "packbits", "deflate", "jpeg"};
const std::vector<std::string> kGifDithers = {"nearest", "floyd-steinberg", "stucki", "sierra", "burkes"};
const std::vector<std::string> kGifReductions = {"none",      "windows20", "windows256", "windowsgray",
                                                 "monochrome", "grayscale", "netscape",   "quantize",
                                                 "quantizewindows", "palette"};
const std::vector<std::string> kResamplers = {"none", "linear", "lanczos", "cosine", "cubic", "spline"};

// The options that only make sense with one of the operations.
const std::map<std::string, std::set<OperationKind>> kModifierOf = {
    {"--keep-ratio", {OperationKind::Resize}},
    {"--no-keep-ratio", {OperationKind::Resize}},
    {"--blank", {OperationKind::Resize}},
    {"--resampler", {OperationKind::Resize}},
    {"--gif-use-background", {OperationKind::Resize}},
    {"--gif-transparent-blank", {OperationKind::Resize}},
    {"--mode", {OperationKind::BlendImage, OperationKind::BlendText}},
    {"--alpha", {OperationKind::BlendImage, OperationKind::BlendText}},
    {"--pos", {OperationKind::BlendImage, OperationKind::BlendText}},
    {"--font", {OperationKind::BlendText}},
    {"--font-height", {OperationKind::BlendText}},
    {"--bold", {OperationKind::BlendText}},
    {"--italic", {OperationKind::BlendText}},
    {"--text-colour", {OperationKind::BlendText}},
    {"--back-colour", {OperationKind::BlendText}},
    {"--outline-colour", {OperationKind::BlendText}},
    {"--outline-width", {OperationKind::BlendText}},
    {"--shadow", {OperationKind::BlendText}},
    {"--shadow-colour", {OperationKind::BlendText}},
    {"--anchor", {OperationKind::BlendText}},
    {"--divisor", {OperationKind::MatrixFilter}},
    {"--bias", {OperationKind::MatrixFilter}},
    {"--border", {OperationKind::RoundCorners}},
    {"--border-colour", {OperationKind::RoundCorners}},
    {"--corner-colour", {OperationKind::RoundCorners}},
    {"--corners", {OperationKind::RoundCorners}},
};

const std::map<std::string, OperationKind> kPlainOperations = {
    {"--turn-left", OperationKind::TurnLeft}, {"--turn-right", OperationKind::TurnRight},
    {"--flip-h", OperationKind::FlipH},       {"--flip-v", OperationKind::FlipV},
    {"--greyscale", OperationKind::Greyscale}};

// Options that take no value.
const std::set<std::string> kFlags = {"--keep-32bit", "--j2k-lossless", "--no-overwrite", "--quiet",
                                      "--keep-ratio", "--no-keep-ratio", "--gif-use-background",
                                      "--gif-transparent-blank", "--turn-left", "--turn-right", "--flip-h",
                                      "--flip-v", "--greyscale", "--bold", "--italic", "--shadow", "--help",
                                      "--version", "--warm-thumbnails"};

// English names of the text's place presets (index 1..9).
const std::vector<std::string> kAnchorNames = {"",           "top-left",     "top-centre",  "top-right",
                                               "middle-left", "middle-right", "centre",      "bottom-left",
                                               "bottom-centre", "bottom-right"};

std::string lowered(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<double> parseReal(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "RRGGBB" or "#RRGGBB" as 0xRRGGBB.
std::optional<std::uint32_t> parseColour(std::string text)
{
    if (!text.empty() && text[0] == '#')
        text.erase(0, 1);
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return std::uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}

// Comma-separated integers, exactly count of them.
std::optional<std::vector<int>> parseIntList(const std::string& text, std::size_t count)
{
    std::vector<int> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        auto n = parseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!n)
            return std::nullopt;
        values.push_back(*n);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (values.size() != count)
        return std::nullopt;
    return values;
}

}  // namespace

std::string usageText()
{
    return "Usage: vantelo-convert [OPTION]... FILE...\n"
           "Convert image files into another folder; results never overwrite existing files.\n"
           "\n"
           "  -o, --output DIR       output folder (created when missing); required\n"
           "  -f, --format FMT       jpg png gif bmp tga mng jng dds j2k tif psd;\n"
           "                         without it each result keeps its source's format\n"
           "      --keep-32bit       save with alpha (32 bits) instead of the source's bit depth\n"
           "      --settings FILE    codec settings from this INI (section CONFIG)\n"
           "      --jpeg-quality N   1..100\n"
           "      --png-level N      0..9\n"
           "      --tiff-compression none|lzw|packbits|deflate|jpeg\n"
           "      --gif-dither nearest|floyd-steinberg|stucki|sierra|burkes\n"
           "      --gif-reduction none|windows20|windows256|windowsgray|monochrome|grayscale|\n"
           "                      netscape|quantize|quantizewindows|palette\n"
           "      --j2k-quality N    1..100\n"
           "      --j2k-lossless     lossless JPEG 2000\n"
           "      --no-overwrite     never replace a file that appears under a result's name\n"
           "      --work-resampler none|linear|lanczos|cosine|cubic|spline\n"
           "  -j, --jobs N           files converted at once (default: the number of processors)\n"
           "      --warm-thumbnails FOLDER...  write the freedesktop thumbnails (128 px) of the\n"
           "                         pictures in each folder that have no current one\n"
           "      --lang ko|en       language of the log lines\n"
           "  -q, --quiet            print only errors\n"
           "      --help             show this help\n"
           "      --version          show the version\n"
           "\n"
           "Operations (at most one per run; without one the files are only re-encoded):\n"
           "      --resize N%        scale by a percentage (0.01% to 400%)\n"
           "      --resize WxH       to W x H pixels (1..4096), with bars of the blank colour\n"
           "          [--keep-ratio|--no-keep-ratio] [--blank RRGGBB] [--resampler none|linear|lanczos|\n"
           "          cosine|cubic|spline] [--gif-use-background] [--gif-transparent-blank]\n"
           "      --turn-left | --turn-right | --flip-h | --flip-v\n"
           "      --rotate DEG       -180..180, counter-clockwise (kernel: --work-resampler)\n"
           "      --colour C,B,S     contrast -255..1023, brightness -1023..255, saturation 0..1279\n"
           "                         (255 keeps the saturation)\n"
           "      --gamma G          0.01..1.99\n"
           "      --greyscale\n"
           "      --blend OVERLAY    blends the overlay picture onto every FILE\n"
           "          [--mode M] [--alpha 0..255] [--pos X,Y]\n"
           "          modes: normal add sub multiply division min max difference average exclusion\n"
           "      --text TEXT        [--font NAME] [--font-height 1..1024] [--bold] [--italic]\n"
           "          [--text-colour RRGGBB] [--back-colour RRGGBB] [--outline-colour RRGGBB]\n"
           "          [--outline-width W] [--shadow] [--shadow-colour RRGGBB] [--mode M] [--alpha A]\n"
           "          [--pos X,Y | --anchor top-left|top-centre|top-right|middle-left|middle-right|\n"
           "          centre|bottom-left|bottom-centre|bottom-right]\n"
           "      --filter PRESET    a named 3x3 filter (\"Sharpen\", \"Low Pass Gaussian\", ... or 0..46)\n"
           "      --kernel k0,...,k8 [--divisor D]   a 3x3 kernel of your own; [--bias B] with either\n"
           "      --round-corners R  radius 0..300 [--border 0..300] [--border-colour RRGGBB]\n"
           "          [--corner-colour RRGGBB] [--corners tl,tr,bl,br]\n"
           "\n"
           "Exit status: 0 every file converted, 1 one or more failed, 2 bad usage.\n";
}

void applyOperation(const Options& o, ConversionJob& job)
{
    job.operation = o.operation.value_or(OperationKind::FormatOnly);
    job.resize = o.resize;
    job.rotate = o.rotate;
    job.colour = o.colour;
    job.gamma = o.gamma;
    job.overlay = o.overlay;
    job.textOverlay = o.text;
    job.textAnchor = o.textAnchor;
    job.matrixFilter = o.filter;
    job.roundCorner = o.roundCorner;
    job.blendOverlayPath = o.blendOverlay;
}

Parsed parseArguments(const std::vector<std::string>& args)
{
    Parsed parsed;
    Options& o = parsed.options;
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    bool onlyFiles = false;
    std::vector<std::string> modifiers;
    bool hasPos = false, hasDivisor = false, hasKernel = false, hasPreset = false;
    // An operation option: the operation it names, with its value parsed into o.
    auto operationOption = [&](const std::string& arg, auto&& needValue, std::string& v, Options& o,
                               std::string& error) -> std::optional<OperationKind> {
        if (auto plain = kPlainOperations.find(arg); plain != kPlainOperations.end())
            return plain->second;
        const bool known = arg == "--resize" || arg == "--rotate" || arg == "--colour" || arg == "--gamma" ||
                           arg == "--blend" || arg == "--text" || arg == "--filter" || arg == "--kernel" ||
                           arg == "--round-corners";
        if (!known)
            return std::nullopt;
        if (!needValue()) {
            error = arg + " needs a value";
            return OperationKind::FormatOnly;
        }
        if (arg == "--resize") {
            if (!v.empty() && v.back() == '%') {
                auto percent = parseReal(v.substr(0, v.size() - 1));
                const double hundredths = percent ? std::nearbyint(*percent * 100) : 0;
                if (!percent || hundredths < 1 || hundredths > 40000)
                    error = "--resize: " + v + " is not a percentage from 0.01% to 400%";
                o.resize.byPixels = false;
                o.resize.percent = int(hundredths);
            } else {
                const std::size_t x = lowered(v).find('x');
                const int w = x == std::string::npos ? 0 : parseInt(v.substr(0, x)).value_or(0);
                const int h = x == std::string::npos ? 0 : parseInt(v.substr(x + 1)).value_or(0);
                if (w < 1 || w > 4096 || h < 1 || h > 4096)
                    error = "--resize: " + v + " is neither N% nor WxH with sides from 1 to 4096";
                o.resize.byPixels = true;
                o.resize.width = w;
                o.resize.height = h;
            }
            return OperationKind::Resize;
        }
        if (arg == "--rotate") {
            auto angle = parseReal(v);
            if (!angle || *angle < -180 || *angle > 180)
                error = "--rotate: " + v + " is not an angle from -180 to 180";
            o.rotate.angle = angle.value_or(0);
            return OperationKind::Rotate;
        }
        if (arg == "--colour") {
            auto values = parseIntList(v, 3);
            if (!values || (*values)[0] < -255 || (*values)[0] > 1023 || (*values)[1] < -1023 || (*values)[1] > 255 ||
                (*values)[2] < 0 || (*values)[2] > 1279)
                error = "--colour: " + v +
                        " is not contrast,brightness,saturation (-255..1023, -1023..255, 0..1279; 255 keeps the "
                        "saturation)";
            else
                o.colour = {(*values)[0], (*values)[1], (*values)[2]};
            return OperationKind::Colour;
        }
        if (arg == "--gamma") {
            auto gamma = parseReal(v);
            const double percent = gamma ? std::nearbyint(*gamma * 100) : 0;
            if (!gamma || percent < 1 || percent > 199)
                error = "--gamma: " + v + " is not a gamma from 0.01 to 1.99";
            o.gamma.gammaPercent = int(percent);
            return OperationKind::Gamma;
        }
        if (arg == "--blend") {
            o.blendOverlay = v;
            return OperationKind::BlendImage;
        }
        if (arg == "--text") {
            o.text.text = v;
            return OperationKind::BlendText;
        }
        if (arg == "--filter") {
            int index = -1;
            if (auto n = parseInt(v))
                index = *n;
            for (int k = 0; k < kFilterPresetCount && index < 0; ++k)
                if (lowered(kFilterPresets[k].name) == lowered(v))
                    index = k;
            if (index < 0 || index >= kFilterPresetCount) {
                error = "--filter: unknown preset '" + v + "' (a name such as \"Sharpen\" or a number 0..46)";
                return OperationKind::MatrixFilter;
            }
            if (hasKernel || hasPreset)
                error = "--filter and --kernel: one of them, once";
            const auto values = LoadFilterPreset(index);
            std::copy(values.begin(), values.begin() + 9, o.filter.kernel.begin());
            o.filter.divisor = values[9];
            hasPreset = true;
            return OperationKind::MatrixFilter;
        }
        if (arg == "--kernel") {
            auto values = parseIntList(v, 9);
            if (!values)
                error = "--kernel: " + v + " is not nine comma-separated integers";
            else if (hasKernel || hasPreset)
                error = "--filter and --kernel: one of them, once";
            else
                std::copy(values->begin(), values->end(), o.filter.kernel.begin());
            hasKernel = true;
            return OperationKind::MatrixFilter;
        }
        // --round-corners
        auto radius = parseInt(v);
        if (!radius || *radius < 0 || *radius > 300)
            error = "--round-corners: " + v + " is not a radius from 0 to 300";
        o.roundCorner.radius = radius.value_or(0);
        return OperationKind::RoundCorners;
    };
    // A modifier of an operation; the message when its value is wrong.
    auto modifierOption = [&](const std::string& arg, auto&& needValue, std::string& v, Options& o) -> std::string {
        if (kFlags.count(arg)) {
            if (arg == "--keep-ratio" || arg == "--no-keep-ratio")
                o.resize.keepRatio = arg == "--keep-ratio";
            else if (arg == "--gif-use-background")
                o.resize.gifUseBackground = true;
            else if (arg == "--gif-transparent-blank")
                o.resize.gifTransparentBlank = true;
            else if (arg == "--bold")
                o.text.bold = true;
            else if (arg == "--italic")
                o.text.italic = true;
            else if (arg == "--shadow")
                o.text.shadow = true;
            return {};
        }
        if (!needValue())
            return arg + " needs a value";
        auto colour = [&](std::uint32_t& field) -> std::string {
            auto c = parseColour(v);
            if (!c)
                return arg + ": " + v + " is not a colour RRGGBB";
            field = *c;
            return {};
        };
        auto number = [&](int& field, int lo, int hi) -> std::string {
            auto n = parseInt(v);
            if (!n || *n < lo || *n > hi)
                return arg + ": " + v + " is not a number from " + std::to_string(lo) + " to " + std::to_string(hi);
            field = *n;
            return {};
        };
        if (arg == "--blank")
            return colour(o.resize.blankColour);
        if (arg == "--text-colour")
            return colour(o.text.textColour);
        if (arg == "--back-colour")
            return colour(o.text.backColour);
        if (arg == "--outline-colour")
            return colour(o.text.outlineColour);
        if (arg == "--shadow-colour")
            return colour(o.text.shadowColour);
        if (arg == "--border-colour")
            return colour(o.roundCorner.borderColour);
        if (arg == "--corner-colour")
            return colour(o.roundCorner.cornerColour);
        if (arg == "--resampler") {
            const int k = indexIn(kResamplers, lowered(v));
            if (k < 0)
                return arg + ": unknown value '" + v + "' (one of none, linear, lanczos, cosine, cubic, spline)";
            o.resize.resampler = k;
            return {};
        }
        if (arg == "--mode") {
            int mode = -1;
            if (auto n = parseInt(v))
                mode = *n;
            for (int k = 0; k < 10 && mode < 0; ++k)
                if (lowered(kBlendModeNames[k]) == lowered(v))
                    mode = k;
            if (mode < 0 || mode > 9)
                return arg + ": unknown blend mode '" + v +
                       "' (normal, add, sub, multiply, division, min, max, difference, average, exclusion or 0..9)";
            o.overlay.blendMode = mode;
            return {};
        }
        if (arg == "--alpha")
            return number(o.overlay.alpha, 0, 255);
        if (arg == "--pos") {
            auto values = parseIntList(v, 2);
            if (!values)
                return arg + ": " + v + " is not X,Y";
            o.overlay.posX = (*values)[0];
            o.overlay.posY = (*values)[1];
            hasPos = true;
            return {};
        }
        if (arg == "--font") {
            if (v.empty())
                return arg + " needs a font family";
            o.text.fontName = v;
            return {};
        }
        if (arg == "--font-height")
            return number(o.text.fontHeight, 1, 1024);
        if (arg == "--outline-width") {
            auto width = parseReal(v);
            if (!width || *width < 0 || *width > 1024)
                return arg + ": " + v + " is not a width from 0 to 1024";
            o.text.outlineWidth = *width;
            return {};
        }
        if (arg == "--anchor") {
            int anchor = indexIn(kAnchorNames, lowered(v));
            for (int k = 1; k < 10 && anchor < 0; ++k)
                if (v == kTextAnchorNames[k])
                    anchor = k;
            if (auto n = parseInt(v))
                anchor = *n;
            if (anchor < 1 || anchor > 9)
                return arg + ": unknown place '" + v +
                       "' (top-left, top-centre, top-right, middle-left, middle-right, centre, bottom-left, "
                       "bottom-centre, bottom-right or 1..9)";
            o.textAnchor = anchor;
            return {};
        }
        if (arg == "--divisor") {
            hasDivisor = true;
            auto n = parseInt(v);
            if (!n)
                return arg + ": " + v + " is not an integer";
            o.filter.divisor = *n;
            return {};
        }
        if (arg == "--bias") {
            auto n = parseInt(v);
            if (!n)
                return arg + ": " + v + " is not an integer";
            o.filter.bias = *n;
            return {};
        }
        if (arg == "--border")
            return number(o.roundCorner.borderWidth, 0, 300);
        if (arg == "--corners") {
            RoundCornerParams& r = o.roundCorner;
            r.cutTopLeft = r.cutTopRight = r.cutBottomLeft = r.cutBottomRight = false;
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = v.find(',', start);
                const std::string name = lowered(v.substr(start, comma == std::string::npos ? comma : comma - start));
                if (name == "tl")
                    r.cutTopLeft = true;
                else if (name == "tr")
                    r.cutTopRight = true;
                else if (name == "bl")
                    r.cutBottomLeft = true;
                else if (name == "br")
                    r.cutBottomRight = true;
                else if (!name.empty())
                    return arg + ": unknown corner '" + name + "' (tl, tr, bl, br)";
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            return {};
        }
        return {};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.erase(eq);
            }
        } else if (arg.size() > 2 && (arg[1] == 'o' || arg[1] == 'f' || arg[1] == 'j')) {
            inlineValue = arg.substr(2);  // -j2, -oDIR, -fpng
            arg.erase(2);
        }
        auto value = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        auto needValue = [&]() -> bool { return value(v); };
        auto intIn = [&](std::optional<int>& field, int lo, int hi) -> std::string {
            if (!needValue())
                return arg + " needs a value";
            auto n = parseInt(v);
            if (!n || *n < lo || *n > hi)
                return arg + ": " + v + " is not a number from " + std::to_string(lo) + " to " + std::to_string(hi);
            field = *n;
            return {};
        };
        auto nameIn = [&](std::optional<int>& field, const std::vector<std::string>& names) -> std::string {
            if (!needValue())
                return arg + " needs a value";
            const int k = indexIn(names, v);
            if (k < 0) {
                std::string all;
                for (const auto& n : names)
                    all += (all.empty() ? "" : ", ") + n;
                return arg + ": unknown value '" + v + "' (one of " + all + ")";
            }
            field = k;
            return {};
        };
        std::string error;
        if (arg == "-o" || arg == "--output") {
            if (!needValue())
                return fail(arg + " needs a folder");
            o.output = v;
        } else if (arg == "-f" || arg == "--format") {
            if (!needValue())
                return fail(arg + " needs a format");
            const OutputFormat* f = outputFormatByName(v);
            if (!f)
                return fail("unknown output format '" + v + "' (jpg png gif bmp tga mng jng dds j2k tif psd)");
            o.format = std::string(f->extension);
        } else if (arg == "--keep-32bit") {
            o.keep32Bit = true;
        } else if (arg == "--settings") {
            if (!needValue())
                return fail(arg + " needs a file");
            o.settingsFile = v;
        } else if (arg == "--jpeg-quality") {
            error = intIn(o.jpegQuality, 1, 100);
        } else if (arg == "--png-level") {
            error = intIn(o.pngLevel, 0, 9);
        } else if (arg == "--tiff-compression") {
            error = nameIn(o.tiffCompression, kTiffCompressions);
        } else if (arg == "--gif-dither") {
            error = nameIn(o.gifDither, kGifDithers);
        } else if (arg == "--gif-reduction") {
            error = nameIn(o.gifReduction, kGifReductions);
        } else if (arg == "--j2k-quality") {
            error = intIn(o.j2kQuality, 1, 100);
        } else if (arg == "--j2k-lossless") {
            o.j2kLossless = true;
        } else if (arg == "--no-overwrite") {
            o.noOverwrite = true;
        } else if (arg == "--work-resampler") {
            error = nameIn(o.workResampler, kResamplers);
        } else if (arg == "-j" || arg == "--jobs") {
            std::optional<int> jobs;
            error = intIn(jobs, 1, 256);
            if (jobs)
                o.jobs = *jobs;
        } else if (arg == "--lang") {
            if (!needValue() || (v != "ko" && v != "en"))
                return fail("--lang takes ko or en");
            o.language = v;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--warm-thumbnails") {
            o.warmThumbnails = true;
        } else if (auto op = operationOption(arg, needValue, v, o, error)) {
            if (o.operation && *o.operation != *op)
                return fail(arg + ": only one operation per run");
            if (o.operation && *o.operation == *op && !kPlainOperations.count(arg) && arg != "--kernel" &&
                arg != "--filter")
                return fail(arg + " given twice");
            o.operation = *op;
        } else if (kModifierOf.count(arg)) {
            error = modifierOption(arg, needValue, v, o);
            modifiers.push_back(arg);
        } else {
            return fail("unknown option " + arg);
        }
        if (!error.empty())
            return fail(error);
        if (inlineValue && kFlags.count(arg))
            return fail(arg + " takes no value");
    }
    for (const std::string& modifier : modifiers)
        if (!o.operation || !kModifierOf.at(modifier).count(*o.operation))
            return fail(modifier + " belongs to another operation than the one given");
    if (hasPos && o.textAnchor != 0)
        return fail("--pos and --anchor cannot be used together");
    if (hasDivisor && !hasKernel)
        return fail("--divisor goes with --kernel (a preset brings its own divisor)");
    if (o.help || o.version)
        return parsed;
    if (o.warmThumbnails) {
        if (o.operation || !o.output.empty() || !o.format.empty())
            return fail("--warm-thumbnails takes folders only (no output folder, format or operation)");
        if (o.files.empty())
            return fail("--warm-thumbnails needs one or more folders");
        return parsed;
    }
    if (o.output.empty())
        return fail("an output folder is required (-o DIR)");
    if (o.files.empty())
        return fail("no files given");
    return parsed;
}

}  // namespace vantelo::cli
