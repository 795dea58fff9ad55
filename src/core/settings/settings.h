// The Settings record: every user setting with its INI key, start value, key
// default and clamp; loading and saving it; the main window's placement; the
// INI file's location and the processor's MMX flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "imagefiles/gif_code.h"
#include "result.h"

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

    bool operator==(const Settings&) const = default;
};

/// The values the record holds when there is no INI file at all.
Settings startSettings();

/// The values a key reads as when the INI file lacks it. These differ from the
/// start values for EXIF, USEEXIMAGE, SAMPLEMODE, PNGLVL and J2KQUALITY.
Settings keyDefaults();

/// The INI section names.
inline constexpr const char* kConfigSection = "CONFIG";
inline constexpr const char* kPlacementSection = "FORMDISP";

/// Reads section "CONFIG" into `settings`, then clamps MAXIMAGE to at least
/// 100 and SIZEX, SIZEY to at least 64.
///
/// - A missing file keeps the current values.
/// - An unreadable file (open or read error) keeps the current values: the
///   file is read whole before any key is taken from it.
/// - Every key present reads its value; a value that is not a number reads as
///   the key default, and an absent key reads as the key default.
/// - A damaged file (a line with a control character such as NUL, see
///   IniFile::parse) ends the reading at the damage: keys before it are read,
///   keys absent from the intact part keep their current values.
/// - Lines that are not key=value pairs are skipped.
void loadSettings(const std::filesystem::path& ini, Settings& settings);

/// Writes the keys the settings dialog edits, in its order (JPEGQ, GIFDI, TIFFC,
/// OVERWRITE, SELCL, BKGCL, SIZEX, SIZEY, EXIF, EXIFPHOTO, USEEXIMAGE, FILEICON,
/// MAXIMAGE, SAMPLEMODE, SAMPLEMODEW, J2KLOSSLESS, PNGLVL, J2KQUALITY,
/// FOLDERDRAG, EXIFORIENT), creating the file and its folder if needed. Everything else in
/// the file stays. A file that exists but cannot be read is left alone and the
/// result says why.
Status saveDialogSettings(const std::filesystem::path& ini, const Settings& settings);

/// Writes LASTPATH, only when the file exists; failures are ignored.
void saveLastPath(const std::filesystem::path& ini, const std::string& lastPath);

/// The INI path for an executable: its own path with the extension ".ini" when
/// its folder is writable, else $XDG_CONFIG_HOME/vantelo/vantelo.ini
/// ($HOME/.config when XDG_CONFIG_HOME is unset or empty).
std::filesystem::path iniPathFor(const std::filesystem::path& executable);

/// The same rule with the environment given (for tests); null means unset.
std::filesystem::path iniPathFor(const std::filesystem::path& executable, const char* xdgConfigHome,
                                 const char* home);

/// The running executable (/proc/self/exe); empty when it cannot be found.
std::filesystem::path executablePath();

/// The main window's placement, section "FORMDISP".
struct WindowPlacement {
    int flags = 0;           ///< Flags
    int showCmd = 0;         ///< ShowCmd
    int pixelsPerInch = 0;   ///< PixelsPerInch: screen resolution at saving
    int minMaxPos[4] = {};   ///< MinMaxPos: minimised x,y and maximised x,y
    int normPos[4] = {};     ///< NormPos: normal left, top, right, bottom

    bool operator==(const WindowPlacement&) const = default;
};

/// Reads the placement. MinMaxPos and NormPos are taken from the key followed
/// by the screen size, "NormPos(1920x1080)", else from the plain key. Nothing
/// when the file or section is missing or no NormPos of four integers is
/// present; a missing Flags, ShowCmd or PixelsPerInch reads 0, a missing or
/// malformed MinMaxPos reads 0,0,0,0.
std::optional<WindowPlacement> loadPlacement(const std::filesystem::path& ini, int screenWidth,
                                             int screenHeight);

/// Writes Flags, ShowCmd, PixelsPerInch, and MinMaxPos and NormPos under both
/// the plain and the screen-size keys. Only into an existing file: the INI file
/// is first created by the settings dialog, never by closing the program.
Status savePlacement(const std::filesystem::path& ini, const WindowPlacement& placement, int screenWidth,
                     int screenHeight);

/// True when the processor reports MMX (CPUID leaf 1, EDX bit 23); false when
/// it does not or the query fails. Always true off x86, where nothing needs it.
bool HasMMX();

/// Reads an INI integer: decimal, or hexadecimal after "0x" or "$", with an
/// optional sign; hexadecimal up to 0xFFFFFFFF wraps to a 32-bit value.
/// Nothing when the text is not such a number or does not fit 32 bits.
std::optional<std::int32_t> parseIniInteger(std::string_view text);

}  // namespace vantelo
