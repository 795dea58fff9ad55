// The main window's placement as the INI file keeps it.
#pragma once

#include <filesystem>
#include <optional>

#include "result.h"

namespace vantelo {

/// The INI section of the placement.
inline constexpr const char* kPlacementSection = "FORMDISP";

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

}  // namespace vantelo
