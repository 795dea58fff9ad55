// Loading and saving the Settings record, its start values and key defaults,
// and where the INI file is.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"
#include "settings/settings.h"

namespace vantelo {

/// The values the record holds when there is no INI file at all.
Settings startSettings();

/// The values a key reads as when the INI file lacks it. These differ from the
/// start values for EXIF, USEEXIMAGE, SAMPLEMODE, PNGLVL and J2KQUALITY.
Settings keyDefaults();

/// The INI section of the settings.
inline constexpr const char* kConfigSection = "CONFIG";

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
/// FOLDERDRAG, EXIFORIENT, AUTOORIENT), creating the file and its folder if needed. Everything else in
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

}  // namespace vantelo
