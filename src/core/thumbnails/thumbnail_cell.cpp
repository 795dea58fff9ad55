// Thumbnail cells, the cache key of a path and the image-file test.
#include "thumbnails/thumbnail_cell.h"

#include <algorithm>
#include <cmath>

namespace vantelo {

std::uint32_t PathHash(std::string_view path)
{
    // The order of the bytes counts as well as their values; an empty path keeps this 0.
    std::uint32_t h = 0;
    for (const char c : path) {
        // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from being added as negative
        // numbers.
        h = (h << 4) + static_cast<unsigned char>(c);
        const std::uint32_t g = h & 0xF0000000u;
        // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28
        // and the next shift pushes no bits out.
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

bool IsImageFile(std::string_view path, std::string_view extensions)
{
    const std::size_t dot = path.rfind('.');
    if (path.empty() || dot == std::string_view::npos)
        return false;
    // The dot stays part of the extension. Only A to Z are lowered, so the entries of extensions
    // must be in lower case already.
    std::string extension(path.substr(dot));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    const std::size_t at = extensions.find(extension);
    if (at == std::string_view::npos)
        return false;
    // Checking what follows keeps a mere beginning from matching: ".jp" is found in ".jpg;" but
    // followed by g, so it is refused.
    const std::size_t after = at + extension.size();
    return after == extensions.size() || extensions[after] == ';';
}

PictureSize fitBitmapSize(int width, int height, int cellWidth, int cellHeight)
{
    if (width == cellWidth && height == cellHeight)
        return {width, height};
    const float r1 = float(height) / float(width);
    const float r2 = float(cellHeight) / float(cellWidth);
    // Without the floor of 1 a 1000 x 3 picture in a 100 x 100 cell would get height 0 (0.3
    // rounded).
    auto rounded = [](double v) { return std::max(1, int(std::nearbyint(v))); };
    if (r1 == r2)
        return {cellWidth, cellHeight};
    // A picture taller in shape than the cell takes the full height: 300 x 600 in 100 x 100 gives
    // 50 x 100. Small pictures are enlarged here too; makeThumbnailCell leaves those out.
    if (r1 > r2)
        return {rounded(double(cellHeight) * width / height), cellHeight};
    return {cellWidth, rounded(double(cellWidth) * height / width)};
}

Status FitBitmap(Bitmap& picture, int cellWidth, int cellHeight)
{
    if (picture.empty())
        return Error::noImageData();
    if (cellWidth <= 0 || cellHeight <= 0)
        return Error::invalidArgument("no cell to fit into");
    const PictureSize size = fitBitmapSize(picture.width(), picture.height(), cellWidth, cellHeight);
    if (size.width == picture.width() && size.height == picture.height())
        return {};
    // Cells are always scaled with the Linear kernel, whatever the settings say.
    auto fitted = ResampleTo(picture, size.width, size.height, kResampleLinear);
    if (!fitted)
        return fitted.error();
    picture = fitted.take();
    return {};
}

std::uint32_t blendOver(std::uint32_t pixel, std::uint32_t under)
{
    const std::uint32_t a = alphaOf(pixel);
    if (a == 255)
        return pixel;
    if (a == 0)
        return under;
    const std::uint32_t rest = 255 - a;
    // Adding 127 before dividing rounds: 255 over 0 at alpha 128 gives 32767 / 255 = 128.
    auto mix = [a, rest](std::uint32_t top, std::uint32_t bottom) { return (top * a + bottom * rest + 127) / 255; };
    return argb(a + (alphaOf(under) * rest + 127) / 255, mix(redOf(pixel), redOf(under)),
                mix(greenOf(pixel), greenOf(under)), mix(blueOf(pixel), blueOf(under)));
}

void CopyCentred(const Bitmap& picture, Bitmap& cell, int x, int y)
{
    if (picture.empty() || cell.empty())
        return;
    // A negative position is moved to 0 instead of cutting the picture's start. A position past
    // the cell gives a width or height of 0 or less, and nothing is drawn.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int width = std::min(picture.width(), cell.width() - x0);
    const int height = std::min(picture.height(), cell.height() - y0);
    // The alpha alone decides: the loaders give the transparent pixels of a
    // picture marked transparent (GIF, icon) alpha 0, while an opaque pixel
    // that happens to have the transparent colour's RGB is part of the picture.
    for (int row = 0; row < height; ++row) {
        const std::uint32_t* in = picture.row(row);
        std::uint32_t* out = cell.row(y0 + row) + x0;
        for (int column = 0; column < width; ++column)
            out[column] = blendOver(in[column], out[column]);
    }
}

Result<Bitmap> makeThumbnailCell(const Bitmap& picture, int cellWidth, int cellHeight, std::uint32_t background)
{
    if (picture.empty())
        return Error{"Bad Image", ErrorKind::NoImageData};
    Bitmap fitted;
    const Bitmap* source = &picture;
    if (picture.width() > cellWidth || picture.height() > cellHeight) {
        // FitBitmap changes its argument in place, so it gets a copy of the caller's picture.
        auto copy = picture.clone();
        if (!copy || !FitBitmap(*copy, cellWidth, cellHeight))
            return Error{"Out of memory at resizing Bitmap.", ErrorKind::OutOfMemory};
        fitted = copy.take();
        source = &fitted;
    }
    auto cell = Bitmap::filled(cellWidth, cellHeight, opaqueColour(background));
    if (!cell)
        return cell;
    // An odd pixel left over goes to the right or bottom: 75 in a 100 wide cell starts at 12,
    // leaving 13 behind it.
    const int x = source->width() < cellWidth ? (cellWidth - source->width()) / 2 : 0;
    const int y = source->height() < cellHeight ? (cellHeight - source->height()) / 2 : 0;
    CopyCentred(*source, *cell, x, y);
    return cell;
}

}  // namespace vantelo
