// The command line of vantelo-convert: parsing into a job and its run options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantelo::cli {

struct Options {
    std::vector<std::string> files;
    std::string output;
    std::string format;  ///< an OutputFormats extension such as ".png"; empty keeps each source's format
    bool keep32Bit = false;
    std::string settingsFile;
    std::optional<int> jpegQuality, pngLevel, tiffCompression, gifDither, gifReduction, j2kQuality, workResampler;
    bool j2kLossless = false;
    bool noOverwrite = false;
    int jobs = 0;  ///< 0: the number of processors
    std::string language;  ///< "ko", "en" or empty (the locale decides)
    bool quiet = false;
    bool help = false;
    bool version = false;
};

/// The outcome of parsing: options, or a message for exit status 2.
struct Parsed {
    Options options;
    std::string error;
};

Parsed parseArguments(const std::vector<std::string>& args);

/// The --help text.
std::string usageText();

}  // namespace vantelo::cli
