// Free rotation by any angle about the picture's centre, keeping its size.
#include "ops/rotate.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ops/resample.h"

namespace vantelo {
namespace {

constexpr std::uint32_t kOutside = 0xFF000000u;  // where no source point lands
// Points this close outside the pixel grid still count as inside, so quarter
// turns keep their edge rows despite the rounding of sine and cosine.
constexpr double kEdgeTolerance = 1e-6;

// The trigonometric kernels come from a fine table (linear interpolation,
// error below 1e-6) because each destination pixel needs a dozen values.
class KernelTable {
public:
    explicit KernelTable(int kind)
    {
        if (kind == kResampleLanczos || kind == kResampleCosine) {
            m_values.resize(std::size_t(resamplerSupport(kind) * kSteps) + 2);
            for (std::size_t i = 0; i < m_values.size(); ++i)
                m_values[i] = resamplerKernel(kind, double(i) / kSteps);
        }
    }

    double operator()(double x) const
    {
        const double t = std::fabs(x) * kSteps;
        if (!(t < double(m_values.size() - 1)))
            return 0;
        const std::size_t i = std::size_t(t);
        return m_values[i] + (m_values[i + 1] - m_values[i]) * (t - double(i));
    }

private:
    static constexpr int kSteps = 4096;
    std::vector<double> m_values;
};

template <int Kind>
double kernelAt(double x, const KernelTable& table)
{
    if constexpr (Kind == kResampleLanczos || Kind == kResampleCosine)
        return table(x);
    else
        return resamplerKernel(Kind, x);  // inlined polynomials
}

// The support rounded up to whole pixels.
template <int Kind>
constexpr int kSupport = Kind == kResampleLanczos                             ? 3
                         : (Kind == kResampleCubic || Kind == kResampleSpline) ? 2
                                                                               : 1;

// The taps along one axis for a point at position p in [0, size - 1].
template <int Kind>
struct Taps {
    static constexpr int kMax = 2 * kSupport<Kind> + 1;
    int first = 0;
    int count = 0;
    double weight[kMax] = {};
    double sum = 0;

    Taps(double p, int size, const KernelTable& table)
    {
        // The box is half-open: a point between two pixels takes one of them.
        const double reach = Kind == kResampleNone ? 0.5 : double(kSupport<Kind>);
        first = std::max(0, int(std::ceil(p - reach)));
        const int last = std::min(size - 1, int(std::floor(p + reach)));
        for (int i = first; i <= last && count < kMax; ++i) {
            const double w = kernelAt<Kind>(i - p, table);
            weight[count++] = w;
            sum += w;
        }
        if (!(sum > 1e-9)) {
            // No usable weight: the nearest pixel.
            first = std::clamp(int(std::floor(p + 0.5)), 0, size - 1);
            count = 1;
            weight[0] = 1;
            sum = 1;
        }
    }
};

// Every destination pixel from the source point of the inverse map, sampled
// with kernel weights k(dx) k(dy) over the taps inside the picture,
// renormalised, colour premultiplied by alpha (nothing to premultiply when
// the picture is opaque).
template <int Kind, bool Opaque>
void rotateInto(const Bitmap& source, Bitmap& dst, double c, double s, std::uint32_t fill)
{
    const KernelTable table(Kind);
    const int width = source.width(), height = source.height();
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double maxX = (width - 1) + kEdgeTolerance, maxY = (height - 1) + kEdgeTolerance;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* out = dst.row(y);
        const double v = y - cy;
        for (int x = 0; x < width; ++x) {
            // The forward map turns (x, y) about the centre to (x c + y s, -x s + y c).
            const double u = x - cx;
            const double sx = cx + c * u - s * v;
            const double sy = cy + s * u + c * v;
            if (!(sx >= -kEdgeTolerance && sx <= maxX && sy >= -kEdgeTolerance && sy <= maxY)) {
                out[x] = kOutside;
                continue;
            }
            const Taps<Kind> tx(sx, width, table), ty(sy, height, table);
            double b = 0, g = 0, r = 0, a = 0;
#if defined(__SSE2__)
            // The four channels side by side; with alpha the pixel's alpha
            // becomes 1 and joins the weight, so the sums are colour x alpha
            // and alpha.
            const __m128i zero = _mm_setzero_si128();
            __m128 sum = _mm_setzero_ps();
            for (int j = 0; j < ty.count; ++j) {
                const std::uint32_t* row = source.row(ty.first + j) + tx.first;
                __m128 rowSum = _mm_setzero_ps();
                for (int i = 0; i < tx.count; ++i) {
                    const std::uint32_t p = row[i];
                    const float w = Opaque ? float(tx.weight[i]) : float(tx.weight[i]) * float(alphaOf(p));
                    const __m128i bytes = _mm_cvtsi32_si128(int(Opaque ? p : (p & 0xFFFFFFu) | 0x01000000u));
                    const __m128 channels = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
                    rowSum = _mm_add_ps(rowSum, _mm_mul_ps(channels, _mm_set1_ps(w)));
                }
                sum = _mm_add_ps(sum, _mm_mul_ps(rowSum, _mm_set1_ps(float(ty.weight[j]))));
            }
            float sums[4];
            _mm_storeu_ps(sums, sum);
            b = sums[0], g = sums[1], r = sums[2], a = sums[3];
#else
            for (int j = 0; j < ty.count; ++j) {
                const std::uint32_t* row = source.row(ty.first + j) + tx.first;
                double rb = 0, rg = 0, rr = 0, ra = 0;
                for (int i = 0; i < tx.count; ++i) {
                    const std::uint32_t p = row[i];
                    const double w = Opaque ? tx.weight[i] : tx.weight[i] * double(alphaOf(p));
                    rb += w * double(blueOf(p));
                    rg += w * double(greenOf(p));
                    rr += w * double(redOf(p));
                    ra += w;
                }
                b += ty.weight[j] * rb;
                g += ty.weight[j] * rg;
                r += ty.weight[j] * rr;
                a += ty.weight[j] * ra;
            }
#endif
            const double norm = 1.0 / (tx.sum * ty.sum);
            if constexpr (Opaque) {
                const auto channel = [norm](double weighted) {
                    return std::uint32_t(std::clamp(weighted * norm, 0.0, 255.0) + 0.5);
                };
                out[x] = argb(255, channel(r), channel(g), channel(b));
            } else {
                out[x] = pixelFromPremultiplied(b * norm, g * norm, r * norm, a * norm, fill);
            }
        }
    }
}

template <int Kind>
void rotateInto(const Bitmap& source, Bitmap& dst, double c, double s, std::uint32_t fill)
{
    const bool opaque = std::all_of(source.data(), source.data() + source.pixelCount(),
                                    [](std::uint32_t p) { return alphaOf(p) == 255; });
    if (opaque)
        rotateInto<Kind, true>(source, dst, c, s, fill);
    else
        rotateInto<Kind, false>(source, dst, c, s, fill);
}

}  // namespace

Result<Bitmap> rotatedBitmap(const Bitmap& source, long double angle, int kind)
{
    if (source.empty())
        return Error{"no picture to rotate", ErrorKind::NoImageData};
    try {
        // At exactly 0 degrees the nearest pixel is the pixel itself.
        if (angle == 0)
            return source.clone();
        auto made = Bitmap::create(source.width(), source.height());
        if (!made)
            return made.error();
        Bitmap dst = made.take();
        dst.transparent = source.transparent;
        dst.transparentColour = source.transparentColour;
        const std::uint32_t fill = source.transparent ? (source.transparentColour & 0xFFFFFFu) : 0u;

        const long double radians = angle * (std::numbers::pi_v<long double> / 180);
        const double c = double(std::cos(radians)), s = double(std::sin(radians));
        switch (kind >= kResampleNone && kind <= kResampleSpline ? kind : kResampleNone) {
        case kResampleLinear: rotateInto<kResampleLinear>(source, dst, c, s, fill); break;
        case kResampleLanczos: rotateInto<kResampleLanczos>(source, dst, c, s, fill); break;
        case kResampleCosine: rotateInto<kResampleCosine>(source, dst, c, s, fill); break;
        case kResampleCubic: rotateInto<kResampleCubic>(source, dst, c, s, fill); break;
        case kResampleSpline: rotateInto<kResampleSpline>(source, dst, c, s, fill); break;
        default: rotateInto<kResampleNone>(source, dst, c, s, fill); break;
        }
        return dst;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory("not enough memory to rotate the picture");
    }
}

}  // namespace vantelo
