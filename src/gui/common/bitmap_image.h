// The one bridge between the core's bitmaps and Qt's images. A BGRA bitmap's
// rows are 0xAARRGGBB words: QImage::Format_ARGB32 (or Format_RGB32 for an
// opaque picture) over the same memory.
#pragma once

#include <QImage>

#include "imagefiles/bitmap.h"

namespace vantelo {

/// The bitmap as an image over its own pixels, no copy: valid while the
/// bitmap lives unchanged in size. Null for an empty bitmap.
QImage imageView(const Bitmap& bitmap, QImage::Format format = QImage::Format_ARGB32);
/// The bitmap as an image over the same pixels that owns them from now on;
/// the last copy of the image frees the bitmap.
QImage imageOwning(Bitmap bitmap, QImage::Format format = QImage::Format_ARGB32);
/// A copy of the bitmap as an image (the same BGRA words, alpha kept); null
/// for an empty bitmap or when there is no memory for the copy.
QImage imageOfBitmap(const Bitmap& bitmap, QImage::Format format = QImage::Format_ARGB32);
/// A copy of the image as a bitmap; an error for a null image or a size the
/// bitmap refuses.
Result<Bitmap> bitmapOf(const QImage& image);

}  // namespace vantelo
