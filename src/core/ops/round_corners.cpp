// Rounded corners: an optional solid frame, then the chosen corners cut to a quarter disc.
#include "ops/round_corners.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace vantelo {
namespace {

// How many pixels of one row of an r x r corner square lie wholly outside the
// disc, counted from the picture's edge.
//
// The disc of radius r has its centre at the square's inner corner. A pixel is
// kept when its unit square meets the open disc at all, i.e. when the point of
// the square nearest the centre is closer than r. Measured in whole pixels from
// the centre, that nearest point is (dx, dy) with dx = 0 for the column next to
// the inner edge and dx = r - 1 at the picture's edge; the pixel is cut when
// dx^2 + dy^2 >= r^2. So the cut pixels of a row are dx = m .. r - 1 with m the
// smallest dx that gets there: r - m pixels from the edge. (An exact coverage
// test, so no pixel the disc touches however little is lost.)
std::int64_t cutPixels(std::int64_t r, std::int64_t dy)
{
    const std::int64_t reach = r * r - dy * dy;  // > 0 because dy < r
    auto m = std::int64_t(std::sqrt(double(reach)));
    while (m * m < reach)
        ++m;
    while (m > 0 && (m - 1) * (m - 1) >= reach)
        --m;
    return r - m;
}

// Clears (all four bytes 0) what lies outside the disc in the chosen corners.
// A corner square larger than the picture is clipped to it; as the cut only ever
// clears pixels, overlapping squares give the same whatever the order.
void cutCorners(Bitmap& picture, const RoundCornerParams& params)
{
    const std::int64_t r = params.radius;
    const int w = picture.width(), h = picture.height();
    const std::int64_t rows = std::min<std::int64_t>(r, h);
    for (std::int64_t k = 0; k < rows; ++k) {
        const int n = int(std::min<std::int64_t>(cutPixels(r, r - 1 - k), w));
        if (n == 0)
            continue;
        std::uint32_t* top = picture.row(int(k));
        std::uint32_t* bottom = picture.row(int(h - 1 - k));
        if (params.cutTopLeft)
            std::fill_n(top, n, 0u);
        if (params.cutTopRight)
            std::fill_n(top + (w - n), n, 0u);
        if (params.cutBottomLeft)
            std::fill_n(bottom, n, 0u);
        if (params.cutBottomRight)
            std::fill_n(bottom + (w - n), n, 0u);
    }
}

}  // namespace

Result<Bitmap> RoundCornerImage(const Bitmap& image, const RoundCornerParams& params)
{
    // cornerColour would only colour the disc the corners are measured with; the
    // cut pixels are transparent black whatever it is, so the test above needs no mask.
    const int border = std::max(params.borderWidth, 0);
    const std::int64_t width = std::int64_t(image.width()) + 2 * std::int64_t(border);
    const std::int64_t height = std::int64_t(image.height()) + 2 * std::int64_t(border);
    Bitmap result;
    if (width > 0 || height > 0) {
        if (!Bitmap::sizeAllowed(width, height))
            return Error::tooLarge(
                "framed picture " + std::to_string(width) + "x" + std::to_string(height) + " is too large", width,
                height);
        auto created = Bitmap::create(int(width), int(height));
        if (!created)
            return created.error();
        result = created.take();
    }
    result.transparent = image.transparent;
    result.transparentColour = image.transparentColour;
    if (result.empty())
        return result;

    // The frame and the picture, each row written once; the picture's bytes are
    // copied as they are, alpha included.
    const std::uint32_t frame = opaqueColour(params.borderColour);
    const int w = result.width();
    for (int y = 0; y < result.height(); ++y) {
        std::uint32_t* out = result.row(y);
        const int sourceRow = y - border;
        if (sourceRow < 0 || sourceRow >= image.height()) {
            std::fill_n(out, w, frame);
            continue;
        }
        std::fill_n(out, border, frame);
        std::memcpy(out + border, image.row(sourceRow), std::size_t(image.width()) * 4);
        std::fill_n(out + border + image.width(), border, frame);
    }

    if (params.radius > 0)
        cutCorners(result, params);
    return result;
}

}  // namespace vantelo
