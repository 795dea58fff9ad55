// Parsing vantelo-convert's arguments; every value is checked for its range.
#include "cli_options.h"

#include <charconv>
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

// Operations of the command-line contract that later versions add.
const std::set<std::string> kOperationOptions = {
    "--resize", "--keep-ratio", "--no-keep-ratio", "--blank", "--resampler", "--gif-use-background",
    "--gif-transparent-blank", "--turn-left", "--turn-right", "--flip-h", "--flip-v", "--rotate", "--colour",
    "--gamma", "--greyscale", "--blend", "--mode", "--alpha", "--pos", "--text", "--font", "--font-height",
    "--bold", "--italic", "--text-colour", "--back-colour", "--outline-colour", "--outline-width", "--shadow",
    "--shadow-colour", "--anchor", "--filter", "--kernel", "--divisor", "--bias", "--round-corners", "--border",
    "--border-colour", "--corner-colour", "--corners"};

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
           "      --lang ko|en       language of the log lines\n"
           "  -q, --quiet            print only errors\n"
           "      --help             show this help\n"
           "      --version          show the version\n"
           "\n"
           "Exit status: 0 every file converted, 1 one or more failed, 2 bad usage.\n";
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
        } else if (kOperationOptions.count(arg)) {
            return fail(arg + ": this operation is not supported yet");
        } else {
            return fail("unknown option " + arg);
        }
        if (!error.empty())
            return fail(error);
        if (inlineValue && v.empty() && (arg == "--keep-32bit" || arg == "--j2k-lossless"))
            return fail(arg + " takes no value");
    }
    if (o.help || o.version)
        return parsed;
    if (o.output.empty())
        return fail("an output folder is required (-o DIR)");
    if (o.files.empty())
        return fail("no files given");
    return parsed;
}

}  // namespace vantelo::cli
