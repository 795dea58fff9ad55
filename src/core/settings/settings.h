// The Settings record: every user setting of section "CONFIG" of the INI file.
// Loading and saving it: settings_file.h; the codec settings' keys, values and
// defaults: codec_settings.h.
#pragma once

#include <cstdint>
#include <string>

#include "imagefiles/gif_code.h"

namespace vantelo {

/// Colours are 32-bit values as stored: 0x00BBGGRR for an RGB colour,
/// 0xFF000000 + index for a system colour.
constexpr std::int32_t kSystemHighlightColour = std::int32_t(0xFF00000Du);    // -16777203
constexpr std::int32_t kSystemButtonShadowColour = std::int32_t(0xFF000010u); // -16777200

/// Every user setting, section "CONFIG" of the INI file.
struct Settings {
    int jpegQuality = 0;            ///< JPEGQ: JPEG output quality 1..100
    int gifCode = 0;                ///< GIFDI: GIF dither and reduction, see gif_code.h
    int tiffCompression = 0;        ///< TIFFC: 0 none, 1 LZW, 2 PackBits, 3 Deflate, 4 JPEG
    bool overwrite = false;         ///< OVERWRITE: the save step may replace an existing target
    std::int32_t backColour = 0;    ///< BKGCL: thumbnail background colour
    std::int32_t selectColour = 0;  ///< SELCL: thumbnail selection colour
    int thumbWidth = 0;             ///< SIZEX: thumbnail width in pixels (at least 64)
    int thumbHeight = 0;            ///< SIZEY: thumbnail height in pixels (at least 64)
    bool exif = false;              ///< EXIF: use the EXIF thumbnail of JPEG files
    bool exifPhoto = false;         ///< EXIFPHOTO: look for the Photoshop thumbnail first
    bool useShellPreview = false;   ///< USEEXIMAGE: let the desktop's thumbnails be used
    bool fileIcon = false;          ///< FILEICON: draw the file-type icon on thumbnails
    int maxImage = 0;               ///< MAXIMAGE: thumbnail cache capacity (at least 100)
    int sampleMode = 0;             ///< SAMPLEMODE: viewing kernel 0..5
    int sampleModeW = 0;            ///< SAMPLEMODEW: working kernel 0..5
    bool j2kLossless = false;       ///< J2KLOSSLESS: JPEG 2000 output is lossless
    int pngLevel = 0;               ///< PNGLVL: PNG compression level 0..9
    int j2kQuality = 0;             ///< J2KQUALITY: JPEG 2000 quality 1..100 (others mean 80)
    std::string lastPath;           ///< LASTPATH: folder shown last
    bool folderDrag = false;        ///< FOLDERDRAG: folder tree: dragging disabled
    bool folderReadOnly = false;    ///< FOLDERREADONLY: folder tree: labels editable
    int webpQuality = 0;            ///< WEBPQUALITY: WebP quality 1..100 (others: the JPEG quality)
    bool webpLossless = false;      ///< WEBPLOSSLESS: WebP output is lossless
    int avifQuality = 0;            ///< AVIFQUALITY: AVIF quality 1..100 (others: 60)
    int jxlQuality = 0;             ///< JXLQUALITY: JPEG XL quality 1..100 (others: the JPEG quality)
    bool jxlLossless = false;       ///< JXLLOSSLESS: JPEG XL output is lossless
    bool keepMetadata = false;      ///< KEEPMETADATA: results carry the source's EXIF, XMP and profile
    bool exifOrient = false;        ///< EXIFORIENT: show photos upright by their EXIF orientation
    bool autoOrient = false;        ///< AUTOORIENT: conversions turn pictures upright first
    int maxPixels = 0;              ///< MAXPIXELS: pictures with more pixels are refused (1..2^28)

    bool operator==(const Settings&) const = default;
};

}  // namespace vantelo
