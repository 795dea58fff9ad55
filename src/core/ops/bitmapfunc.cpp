// Pixel helpers the image operations share.
#include "ops/bitmapfunc.h"

#include <algorithm>
#include <cstring>

namespace vantelo {

void copyBitmapInto(Bitmap& destination, const Bitmap& source, int x, int y)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    // Added in 64 bits, since x near the int maximum plus the width would overflow.
    const int x1 = int(std::min<std::int64_t>(destination.width(), std::int64_t(x) + source.width()));
    const int y1 = int(std::min<std::int64_t>(destination.height(), std::int64_t(y) + source.height()));
    // Without this, a negative x1 - x0 would become a huge memcpy size.
    if (x0 >= x1 || y0 >= y1)
        return;
    // With x = -3, x0 is 0 and copying starts at source column 3.
    for (int row = y0; row < y1; ++row)
        std::memcpy(destination.row(row) + x0, source.row(row - y) + (x0 - x), std::size_t(x1 - x0) * 4);
}

}  // namespace vantelo
