// The GIF writer's colour reduction: the fixed palettes, the adaptive palette
// from libimagequant, an exact nearest-colour search and the error-diffusion
// kernels that map a picture onto a palette.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imagefiles/bitmap.h"
#include "result.h"
#include "imagefiles/gif_code.h"

namespace vantelo::codecs::gif {

// ---------------------------------------------------------------------------
// Fixed palettes (entries 0xFFRRGGBB)
// ---------------------------------------------------------------------------

/// The 20 static colours of the Windows default palette, in system-palette
/// order: the first ten (black, the dark colours, silver, money green, sky
/// blue), then the last ten (cream, medium grey, grey, the bright colours,
/// white).
std::vector<std::uint32_t> windows20Palette();

/// The Windows 256-colour halftone palette as we build it:
///
///   0..9      the first ten static colours
///   10..225   the 6x6x6 cube, levels 0, 0x33, .., 0xFF, index 10 + 36r + 6g + b
///   226..245  20 greys between the cube's grey levels, a fifth of a cube step
///             apart (10, 20, 31, 41, 61, ..): with the cube's own greys they
///             make a 26-step grey ramp
///   246..255  the last ten static colours
///
/// Eight static colours repeat cube corners; the nearest-colour search prefers
/// the lower index, so the repeats only matter when one entry is set aside for
/// transparency.
std::vector<std::uint32_t> halftonePalette();

/// The Windows grey palette: the 16 greys of a 4-bit grey ramp, 0, 17, .., 255.
std::vector<std::uint32_t> windowsGreyPalette();

/// Black and white.
std::vector<std::uint32_t> monochromePalette();

/// The 256 greys, index = level.
std::vector<std::uint32_t> greyScalePalette();

/// The 216 web-safe colours: the 6x6x6 cube, index 36r + 6g + b.
std::vector<std::uint32_t> netscapePalette();

/// The fixed palette of reductions 1..6; empty for the adaptive ones (7..9).
std::vector<std::uint32_t> fixedPalette(GifReduction reduction);

// ---------------------------------------------------------------------------
// Adaptive palettes
// ---------------------------------------------------------------------------

/// An adaptive palette of 1..maxColours (2..256) opaque entries for the picture,
/// from libimagequant. Pixels whose RGB is ignoredColour (0x00RRGGBB) do not
/// shape it. Alpha is otherwise ignored.
Result<std::vector<std::uint32_t>> adaptivePalette(const Bitmap& picture, int maxColours,
                                                   std::optional<std::uint32_t> ignoredColour = std::nullopt);

/// Each entry replaced by its nearest halftone colour, repeats dropped (the
/// first of each colour stays, in order).
std::vector<std::uint32_t> snappedToHalftone(std::span<const std::uint32_t> palette);

// ---------------------------------------------------------------------------
// Mapping
// ---------------------------------------------------------------------------

/// The exact nearest palette entry by squared RGB distance, ties to the lower
/// index, with one entry optionally left out.
///
/// Fast for many lookups: RGB space is cut into 32x32x32 cells of 8 levels a
/// side, and each cell, the first time a colour falls into it, gets the list of
/// entries that can be nearest anywhere inside it (those whose distance to the
/// cell is at most the smallest farthest distance of any entry). A lookup then
/// searches only that list.
class NearestColour {
public:
    /// palette: 1..256 entries; excluded: an index never returned, or -1.
    /// At least one entry must remain.
    explicit NearestColour(std::span<const std::uint32_t> palette, int excluded = -1);

    /// r, g, b in 0..255.
    int nearest(int r, int g, int b);

private:
    struct Cell {
        std::int32_t start = -1;  // into m_candidates; -1: not yet filled
        std::int32_t count = 0;
    };
    void fillCell(int cell);

    std::vector<std::uint32_t> m_palette;      // 0xRRGGBB
    std::vector<std::uint8_t> m_usable;        // indices other than the excluded one
    std::vector<Cell> m_cells;
    std::vector<std::uint32_t> m_candidates;   // index << 24 | 0xRRGGBB
};

/// One weight of an error-diffusion kernel: the share of the error that goes
/// dx pixels ahead (in the direction of the scan) and dy rows down.
struct DiffusionTap {
    int dx, dy, weight;
};

/// A kernel: its taps and the sum of their weights.
struct DiffusionKernel {
    std::span<const DiffusionTap> taps;  // empty for nearest colour
    int divisor = 1;
};

///  Floyd-Steinberg /16     Stucki /42            Sierra /32            Burkes /32
///        *  7                     *  8  4               *  5  3               *  8  4
///     3  5  1              2  4  8  4  2         2  4  5  4  2         2  4  8  4  2
///                          1  2  4  2  1            2  3  2
DiffusionKernel diffusionKernel(GifDither dither);

/// The picture mapped onto palette (1..256 entries) with dither.
///
/// Rows are scanned serpentine (left to right, then right to left), which keeps
/// the diffused error from drifting into diagonal streaks. Each pixel's colour
/// plus the error it received is clamped to 0..255 per channel before the
/// nearest entry is looked up; the error is kept in whole units of
/// 1/divisor so none of it is lost to rounding.
///
/// With transparentIndex >= 0, pixels whose RGB is transparentColour
/// (0x00RRGGBB) take that index and neither pass on nor receive error; no other
/// pixel takes it.
std::vector<std::uint8_t> mapToPalette(const Bitmap& picture, std::span<const std::uint32_t> palette,
                                       GifDither dither, int transparentIndex = -1,
                                       std::uint32_t transparentColour = 0);

/// The entry set aside for the transparent colour (0x00RRGGBB), changing the
/// palette if needed: an entry of that colour when there is one, else a new
/// entry at the end when there is room, else the entry nearest to it takes
/// its colour.
int reserveTransparentEntry(std::vector<std::uint32_t>& palette, std::uint32_t transparentColour);

}  // namespace vantelo::codecs::gif
