// The 32-bit bitmap: allocation under the size limit, copies and comparison.
#include "imagefiles/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vantelo {

bool Bitmap::sizeAllowed(std::int64_t width, std::int64_t height, const Limits& limits)
{
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;
    return std::uint64_t(width) * std::uint64_t(height) <= limits.maxPixels;
}

Result<Bitmap> Bitmap::create(int width, int height, const Limits& limits)
{
    if (!sizeAllowed(width, height, limits))
        return Error{"picture size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is out of range"};
    Bitmap b;
    b.m_pixels.reset(new (std::nothrow) std::uint32_t[std::size_t(width) * std::size_t(height)]);
    if (!b.m_pixels)
        return Error{"out of memory"};
    b.m_width = width;
    b.m_height = height;
    return b;
}

Result<Bitmap> Bitmap::filled(int width, int height, std::uint32_t fill, const Limits& limits)
{
    auto b = create(width, height, limits);
    if (b)
        std::fill_n(b->data(), b->pixelCount(), fill);
    return b;
}

Bitmap Bitmap::clone() const
{
    Bitmap b;
    if (m_pixels) {
        b.m_pixels.reset(new std::uint32_t[pixelCount()]);
        std::copy_n(m_pixels.get(), pixelCount(), b.m_pixels.get());
        b.m_width = m_width;
        b.m_height = m_height;
    }
    b.transparent = transparent;
    b.transparentColour = transparentColour;
    return b;
}

void Bitmap::clear()
{
    m_pixels.reset();
    m_width = m_height = 0;
    transparent = false;
    transparentColour = 0;
}

int maxDifference(const Bitmap& a, const Bitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixelCount(); ++i) {
        const std::uint32_t p = a.data()[i], q = b.data()[i];
        for (int s = 0; s < 32; s += 8)
            worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
    }
    return worst;
}

}  // namespace vantelo
