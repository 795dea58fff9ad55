// The resize operation: by percent, or to a pixel size with optional bars;
// and fitting a picture into a box.
#include "ops/resize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>


namespace vantelo {
namespace {

// round(side * percent / 10000), ties to even, formed without overflow; a side
// that rounds to 0 keeps one pixel; 0 when the result cannot be a side.
int percentSide(int side, int percent)
{
    const double scaled = std::nearbyint(double(std::int64_t(side) * percent) / 10000.0);
    if (!(scaled <= INT_MAX))
        return 0;
    return std::max(1, int(scaled));
}

// round(a * b / c) for positive sides, ties to even, at least 1.
int scaledSide(int a, int b, int c)
{
    const double scaled = std::nearbyint(double(std::int64_t(a) * b) / double(c));
    if (!(scaled <= INT_MAX))
        return 0;
    return std::max(1, int(scaled));
}

// The ratio test of the keep-ratio mode: the ratios rounded to single
// precision agree to three decimals.
long thousandths(int numerator, int denominator)
{
    const float ratio = float(double(numerator) / double(denominator));
    return std::lrint(double(ratio) * 1000.0);
}

}  // namespace

ResizeLayout resizeLayout(int width, int height, const ResizeParams& params)
{
    ResizeLayout layout;
    if (width <= 0 || height <= 0)
        return layout;
    if (!params.byPixels) {
        if (params.percent < 1)
            return layout;
        layout.inner = {percentSide(width, params.percent), percentSide(height, params.percent)};
        if (layout.inner.width == 0 || layout.inner.height == 0)
            layout.inner = {};
        layout.canvas = layout.inner;
        return layout;
    }
    if (params.width <= 0 || params.height <= 0)
        return layout;
    layout.canvas = {params.width, params.height};
    layout.inner = layout.canvas;
    if (!params.keepRatio)
        return layout;

    const long s = thousandths(height, width);
    const long t = thousandths(params.height, params.width);
    if (s == t)
        return layout;  // the ratios agree: a plain stretch
    const float sf = float(double(height) / double(width));
    const float tf = float(double(params.height) / double(params.width));
    if (sf >= tf) {
        // Relatively taller: full height, bars left and right.
        layout.inner.width = scaledSide(width, params.height, height);
        layout.x = std::abs((params.width - layout.inner.width) / 2);
    } else {
        // Relatively wider: full width, bars above and below.
        layout.inner.height = scaledSide(height, params.width, width);
        layout.y = std::abs((params.height - layout.inner.height) / 2);
    }
    if (layout.inner.width == 0 || layout.inner.height == 0)
        return {};
    return layout;
}

Result<Bitmap> resizeBitmap(const Bitmap& source, const ResizeParams& params)
{
    if (source.empty())
        return Error{"no picture to resize", ErrorKind::NoImageData};
    const ResizeLayout layout = resizeLayout(source.width(), source.height(), params);
    if (layout.canvas.width <= 0 || layout.canvas.height <= 0)
        return Error::invalidArgument("the resize parameters give no picture");
    auto inner = ResampleTo(source, layout.inner.width, layout.inner.height, params.resampler);
    if (!inner || (layout.inner == layout.canvas && layout.x == 0 && layout.y == 0))
        return inner;
    auto canvas = Bitmap::filled(layout.canvas.width, layout.canvas.height, opaqueColour(params.blankColour));
    if (!canvas)
        return canvas;
    copyBitmapInto(*canvas, *inner, layout.x, layout.y);
    canvas->transparent = source.transparent;
    canvas->transparentColour = source.transparentColour;
    return canvas;
}

// Fitting into a box, the sizes and the scaling.

PictureSize fitWithinSize(int width, int height, int boxWidth, int boxHeight)
{
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};
    const std::int64_t w = width, h = height, bw = boxWidth, bh = boxHeight;
    const std::int64_t ratio = h * 100 / w, boxRatio = bh * 100 / bw;
    PictureSize size{boxWidth, boxHeight};
    if (ratio < boxRatio)
        size.height = int(bw * h / w);
    else if (ratio > boxRatio)
        size.width = int(bh * w / h);
    // A very thin picture keeps a side of one pixel rather than none.
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

Status FitWithin(Bitmap& bitmap, int boxWidth, int boxHeight, int kind)
{
    if (bitmap.empty())
        return Error::noImageData();
    const PictureSize size = fitWithinSize(bitmap.width(), bitmap.height(), boxWidth, boxHeight);
    if (size.width <= 0)
        return Error::invalidArgument("no box to fit into");
    auto fitted = ResampleTo(bitmap, size.width, size.height, kind);
    if (!fitted)
        return fitted.error();
    bitmap = fitted.take();
    return {};
}

}  // namespace vantelo
