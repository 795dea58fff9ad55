// Thumbnail cells: the picture fitted into the cell with the Linear kernel
// (never enlarged) and centred on the background; the cache key of a path and
// the image-file test of the browser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ops/resample.h"

namespace vantelo {

/// The ELF hash of the path's bytes; "abc" gives 0x6783.
std::uint32_t PathHash(std::string_view path);

/// True when the path's extension (from its last dot, lower-cased) occurs in
/// extensions (each extension followed by ";") followed by ";" or the end.
bool IsImageFile(std::string_view path, std::string_view extensions);

/// The size FitBitmap gives a width x height picture for a cellWidth x
/// cellHeight cell: the aspect ratios compared in single precision, the other
/// side rounded half to even (at least 1).
PictureSize fitBitmapSize(int width, int height, int cellWidth, int cellHeight);

/// The picture resampled with the Linear kernel to fitBitmapSize (unchanged
/// when it is cellWidth x cellHeight already); fails with the picture unchanged.
Status FitBitmap(Bitmap& picture, int cellWidth, int cellHeight);

/// The pixel drawn over the one under it with its alpha (channels rounded to
/// the nearest): opaque pixels replace it, fully transparent ones leave it.
std::uint32_t blendOver(std::uint32_t pixel, std::uint32_t under);

/// Draws the picture onto the cell at (x, y), as much as fits, each pixel over
/// the cell's with its alpha (blendOver): the transparent pixels of a picture
/// marked transparent have alpha 0 and leave the cell's pixels.
void CopyCentred(const Bitmap& picture, Bitmap& cell, int x, int y);

/// The cell of a picture: a cellWidth x cellHeight bitmap of the background
/// (0xRRGGBB) with the picture, fitted when it is larger than the cell,
/// centred on it and drawn over the background with its alpha.
Result<Bitmap> makeThumbnailCell(const Bitmap& picture, int cellWidth, int cellHeight, std::uint32_t background);

}  // namespace vantelo
