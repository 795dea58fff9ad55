// The command line of vantelo-convert: parsing into a job and its run options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_job.h"

namespace vantelo::cli {

struct Options {
    std::vector<std::string> files;
    std::string output;
    std::string format;  ///< an OutputFormats extension such as ".png"; empty keeps each source's format
    bool keep32Bit = false;
    std::string settingsFile;
    std::optional<int> jpegQuality, pngLevel, tiffCompression, gifDither, gifReduction, j2kQuality, workResampler;
    bool j2kLossless = false;
    std::optional<int> webpQuality, avifQuality, jxlQuality;
    bool webpLossless = false, jxlLossless = false;
    bool noOverwrite = false;
    int jobs = 0;  ///< 0: the number of processors
    std::string language;  ///< "ko", "en" or empty (the locale decides)
    bool quiet = false;
    bool help = false;
    bool version = false;
    /// Write the freedesktop thumbnails of the folders given as files.
    bool warmThumbnails = false;
    /// Results carry EXIF, XMP and the colour profile; keep the source's time;
    /// JPEG turns and flips without recompression.
    bool keepMetadata = false;
    bool keepTime = false;
    bool lossless = false;
    /// Turn each picture upright by its EXIF orientation before the operation.
    bool autoOrient = false;

    /// The operation (at most one per run) and its parameters.
    std::optional<OperationKind> operation;
    ResizeParams resize;
    RotateParams rotate;
    ColourParams colour;
    GammaParams gamma;
    OverlayParams overlay;
    TextOverlayParams text;
    int textAnchor = 0;  ///< 1..9: the text's place on each picture; 0: overlay.posX/posY
    MatrixFilterParams filter;
    RoundCornerParams roundCorner;
    std::string blendOverlay;
};

/// Puts the operation and its parameters into a job.
void applyOperation(const Options& options, ConversionJob& job);

/// The outcome of parsing: options, or a message for exit status 2.
struct Parsed {
    Options options;
    std::string error;
};

Parsed parseArguments(const std::vector<std::string>& args);

/// The --help text.
std::string usageText();

}  // namespace vantelo::cli
