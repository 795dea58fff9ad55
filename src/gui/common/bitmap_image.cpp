// The one bridge between the core's bitmaps and Qt's images.
#include "common/bitmap_image.h"

#include <cstring>

namespace vantelo {

QImage imageView(const Bitmap& bitmap, QImage::Format format)
{
    if (bitmap.empty())
        return {};
    // The stride is widened to qsizetype before the multiplication, so a wide row cannot overflow
    // int. Given const data, Qt copies the pixels before any write through the image.
    return QImage(reinterpret_cast<const uchar*>(bitmap.data()), bitmap.width(), bitmap.height(),
                  qsizetype(bitmap.width()) * 4, format);
}

QImage imageOwning(Bitmap bitmap, QImage::Format format)
{
    if (bitmap.empty())
        return {};
    // The heap holder keeps the pixels alive past this call; Qt hands it to the cleanup function
    // once the last image sharing them is gone.
    auto* holder = new Bitmap(std::move(bitmap));
    return QImage(
        reinterpret_cast<uchar*>(holder->data()), holder->width(), holder->height(), qsizetype(holder->width()) * 4,
        format, [](void* info) { delete static_cast<Bitmap*>(info); }, holder);
}

QImage imageOfBitmap(const Bitmap& bitmap, QImage::Format format)
{
    return imageView(bitmap, format).copy();
}

Result<Bitmap> bitmapOf(const QImage& image)
{
    if (image.isNull())
        return Error::noImageData();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    auto bitmap = Bitmap::create(argb.width(), argb.height());
    if (!bitmap)
        return bitmap.error();
    // Copied row by row, so the two row strides need not match.
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(bitmap->row(y), argb.constScanLine(y), std::size_t(argb.width()) * 4);
    return bitmap;
}

}  // namespace vantelo
