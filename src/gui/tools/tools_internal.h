// Pictures between the core's bitmaps and Qt's images, for the tool windows.
#pragma once

#include <QImage>

#include <cstring>

#include "imagefiles/bitmap.h"

namespace vantelo::tools {

/// A copy of the bitmap as an image (the same BGRA words, alpha kept).
inline QImage imageOf(const Bitmap& bitmap)
{
    if (bitmap.empty())
        return {};
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.row(y), std::size_t(bitmap.width()) * 4);
    return image;
}

/// A copy of the image as a bitmap; an error for a null image or a size the
/// bitmap refuses.
inline Result<Bitmap> bitmapOf(const QImage& image)
{
    if (image.isNull())
        return Error::noImageData();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    auto bitmap = Bitmap::create(argb.width(), argb.height());
    if (!bitmap)
        return bitmap.error();
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(bitmap->row(y), argb.constScanLine(y), std::size_t(argb.width()) * 4);
    return bitmap;
}

}  // namespace vantelo::tools
