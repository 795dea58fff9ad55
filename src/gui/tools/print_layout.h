// The printed page: the paper kinds and their sizes, and where a picture and
// its texts go on a page. Lengths are tenths of a millimetre throughout.
#pragma once

#include <array>
#include <string_view>

namespace vantelo::print {

/// One paper kind of the paper list: its name and its portrait size.
struct PaperKind {
    std::string_view name;
    int width = 0;   ///< 0.1 mm
    int height = 0;  ///< 0.1 mm
};

/// The paper list in the printing system's numbering order; the last one,
/// Custom, takes its size from the window's edits (its row holds the start size).
extern const std::array<PaperKind, 67> kPaperKinds;
inline constexpr int kPaperA4 = 8;
inline constexpr int kPaperCustom = 66;
inline constexpr int kMinPaperSide = 50;
inline constexpr int kMaxPaperSide = 65535;

/// The page a build works on: the paper as oriented and the four margins.
struct PageSetup {
    int pageWidth = 2100;
    int pageHeight = 2970;
    int left = 150;
    int top = 150;
    int right = 150;
    int bottom = 150;
    bool operator==(const PageSetup&) const = default;
};

/// Where everything of one page goes.
///
///   (0,0) +-------------------------------+
///         |  left, top                    |
///         |     +---- area -------+       |
///         |     |   [ picture ]   |       |   picture centred in the area
///         |     +-----------------+       |
///         |     name     - n -            |   text top: pageHeight - bottom + 2
///         +-------------------------------+
struct PageLayout {
    int areaWidth = 0;  ///< pageWidth - left - right + 1
    int areaHeight = 0;
    int pictureX = 0;
    int pictureY = 0;
    int pictureWidth = 0;  ///< 0: nothing to draw (no area left)
    int pictureHeight = 0;
    int textY = 0;    ///< top of both texts
    int nameX = 0;    ///< the file name, left-aligned
    int numberX = 0;  ///< the page number, centred on the page
    bool operator==(const PageLayout&) const = default;
};

/// The layout of a width x height picture: fitted into the area (kept in
/// proportion, up or down) when `fit` is set or when it does not fit as it is,
/// else drawn one pixel per 0.1 mm; numberWidth is the page number text's width.
PageLayout pageLayout(const PageSetup& setup, int width, int height, bool fit, int numberWidth);

}  // namespace vantelo::print
