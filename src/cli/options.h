// What vantelo-convert's command line asks for: the files, the job's options and
// the operation with its parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_job.h"
#include "settings/codec_settings.h"

namespace vantelo::cli {

/// A value given to a codec setting's option.
struct CodecValue {
    const CodecSetting* setting;
    const CodecOption* option;
    int value;  ///< a number, a choice's index, or 1 for a flag
};

struct Options {
    std::vector<std::string> files;
    std::string output;
    std::string format;  ///< an OutputFormats extension such as ".png"; empty keeps each source's format
    bool keep32Bit = false;
    std::string settingsFile;
    /// The codec settings given, in the order given.
    std::vector<CodecValue> codec;
    std::optional<int> workResampler;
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
    std::optional<bool> autoOrient;  ///< --auto-orient / --no-auto-orient over AUTOORIENT
    /// Pictures with more pixels are refused (the settings' MAXPIXELS when none is given).
    std::optional<int> maxPixels;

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

    /// The last value given to a codec option ("--jpeg-quality"); nothing when none was.
    std::optional<int> codecValue(std::string_view option) const
    {
        std::optional<int> value;
        for (const CodecValue& c : codec)
            if (c.option->name == option)
                value = c.value;
        return value;
    }
};

}  // namespace vantelo::cli
