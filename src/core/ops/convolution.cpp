// The 3 x 3 matrix filter: the preset table, the filter itself and its job operation.
#include "ops/convolution.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>


namespace vantelo {

const std::array<FilterPreset, kFilterPresetCount> kFilterPresets = {{
    // name                    upper row      middle row     lower row   divisor
    {"None",                  { 0,  0,  0,    0,  1,  0,    0,  0,  0,    1}},  // 0
    {"Low Pass Average",      { 1,  1,  1,    1,  1,  1,    1,  1,  1,    9}},  // 1
    {"Low Pass 1",            { 1,  1,  1,    1,  2,  1,    1,  1,  1,   10}},  // 2
    {"Low Pass 2",            { 1,  1,  1,    1,  4,  1,    1,  1,  1,   12}},  // 3
    {"Low Pass 3",            { 1,  1,  1,    1, 12,  1,    1,  1,  1,   20}},  // 4
    {"Low Pass Gaussian",     { 1,  2,  1,    2,  4,  2,    1,  2,  1,   16}},  // 5
    {"High Pass MeanRemoval", {-1, -1, -1,   -1,  9, -1,   -1, -1, -1,    1}},  // 6
    {"High Pass 1",           { 0, -1,  0,   -1,  5, -1,    0, -1,  0,    1}},  // 7
    {"High Pass 2",           { 1, -2,  1,   -2,  5, -2,    1, -2,  1,    1}},  // 8
    {"High Pass 3",           { 0, -1,  0,   -1, 20, -1,    0, -1,  0,   16}},  // 9
    {"Horiz CDE",             { 0, -1,  0,    0,  1,  0,    0,  0,  0,    1}},  // 10
    {"Vert CDE",              { 0,  0,  0,   -1,  1,  0,    0,  0,  0,    1}},  // 11
    {"Horiz Vert CDE",        {-1,  0,  0,    0,  1,  0,    0,  0,  0,    1}},  // 12
    {"Laplacian1",            { 0, -1,  0,   -1,  4, -1,    0, -1,  0,    1}},  // 13
    {"Laplacian2",            {-1, -1, -1,   -1,  8, -1,   -1, -1, -1,    1}},  // 14
    {"Laplacian3",            { 1, -2,  1,   -2,  4, -2,    1, -2,  1,    1}},  // 15
    {"Diag Laplace",          {-1,  0, -1,    0,  4,  0,   -1,  0, -1,    1}},  // 16
    {"Horiz Laplace",         { 0, -1,  0,    0,  2,  0,    0, -1,  0,    1}},  // 17
    {"Vert Laplace",          { 0,  0,  0,   -1,  2, -1,    0,  0,  0,    1}},  // 18
    {"East Grad Dir",         {-1,  1,  1,   -1, -2,  1,   -1,  1,  1,    1}},  // 19
    {"South East Grad Dir",   {-1, -1,  1,   -1, -2,  1,    1,  1,  1,    1}},  // 20
    {"South Grad Dir",        {-1, -1, -1,    1, -2,  1,    1,  1,  1,    1}},  // 21
    {"South West Grad Dir",   { 1, -1, -1,    1, -2, -1,    1,  1,  1,    1}},  // 22
    {"West Grad Dir",         { 1,  1, -1,    1, -2, -1,    1,  1, -1,    1}},  // 23
    {"North West Grad Dir",   { 1,  1,  1,    1, -2,  1,    1, -1, -1,    1}},  // 24
    {"North Grad Dir",        { 1,  1,  1,    1, -2,  1,   -1, -1, -1,    1}},  // 25
    {"North East Grad Dir",   { 1,  1,  1,   -1, -2,  1,   -1, -1,  1,    1}},  // 26
    {"East Emboss",           {-1,  0,  1,   -1,  1,  1,   -1,  0,  1,    1}},  // 27
    {"South East Emboss",     {-1, -1,  0,   -1,  1,  1,    0,  1,  1,    1}},  // 28
    {"South Emboss",          {-1, -1, -1,    0,  1,  0,    1,  1,  1,    1}},  // 29
    {"South West Emboss",     { 0, -1, -1,    1,  1, -1,    1,  1,  0,    1}},  // 30
    {"West Emboss",           { 1,  0, -1,    1,  1, -1,    1,  0, -1,    1}},  // 31
    {"North West Emboss",     { 1,  1,  0,    1,  1, -1,    0, -1, -1,    1}},  // 32
    {"North Emboss",          { 1,  1,  1,    0,  1,  0,   -1, -1, -1,    1}},  // 33
    {"North East Emboss",     { 0,  1,  1,   -1,  1,  1,   -1, -1,  0,    1}},  // 34
    {"Horiz Sobel Contour",   { 1,  2,  1,    0,  0,  0,   -1, -2, -1,    1}},  // 35
    {"Vert Sobel Contour",    { 1,  0, -1,    2,  0, -2,    1,  0, -1,    1}},  // 36
    {"Horiz Prewitt",         {-1, -1, -1,    0,  0,  0,    1,  1,  1,    1}},  // 37
    {"Vert Prewitt",          { 1,  0, -1,    1,  0, -1,    1,  0, -1,    1}},  // 38
    {"Sharpen",               {-1, -1, -1,   -1, 16, -1,   -1, -1, -1,    8}},  // 39
    {"Soften",                { 2,  2,  2,    2,  0,  2,    2,  2,  2,   16}},  // 40
    {"Soften Less",           { 0,  1,  0,    1,  2,  1,    0,  1,  0,    6}},  // 41
    {"Color Emboss",          { 1,  0,  1,    0,  0,  0,    1,  0, -2,    1}},  // 42
    {"Emboss More",           { 1,  1, -1,    1,  1, -1,    1, -1, -1,    1}},  // 43
    {"Emboss",                { 1,  1, -1,    1,  3, -1,    1, -1, -1,    3}},  // 44
    {"Emboss Horz",           { 1,  1,  1,    0,  1,  0,   -1, -1, -1,    1}},  // 45
    {"Emboss Vert",           { 1,  0, -1,    1,  1, -1,    1,  0, -1,    1}},  // 46
}};

std::array<std::int32_t, 10> LoadFilterPreset(int index)
{
    if (index < 0 || index >= kFilterPresetCount)
        index = 0;
    return kFilterPresets[std::size_t(index)].values;
}

namespace {

// The sum of |coefficient| x 255 bounds every sum a kernel can make; it picks
// the narrowest lanes that hold every sum, quotient and biased value exactly.
// Up to 2^14 - 256 that is int16 with the bias clamped to +-2^14, up to 2^30 - 256
// int32 with the bias clamped to +-2^30: past those bias limits the value is 0
// or 255 whatever the sum, so clamping the bias changes nothing. Sums below 2^24
// divide exactly in float (the quotient rounds, but never across an integer, so
// truncating it gives the integer quotient); larger ones in double.
constexpr std::int64_t kInt16Limit = (std::int64_t(1) << 14) - 256;
constexpr std::int32_t kInt16BiasLimit = std::int32_t(1) << 14;
constexpr std::int64_t kInt32Limit = (std::int64_t(1) << 30) - 256;
constexpr std::int32_t kInt32BiasLimit = std::int32_t(1) << 30;
constexpr std::int64_t kFloatLimit = std::int64_t(1) << 24;

std::uint8_t clampToByte(std::int64_t v) { return std::uint8_t(std::clamp<std::int64_t>(v, 0, 255)); }

// quotient + bias as the filter rule has it: divisor 0 and 1 leave the sum,
// other divisors truncate toward zero (64 bits: no INT_MIN / -1 trap).
std::uint8_t filteredValue(std::int64_t sum, std::int32_t divisor, std::int32_t bias)
{
    const std::int64_t quotient = (divisor == 0 || divisor == 1) ? sum : sum / divisor;
    return clampToByte(quotient + bias);
}

// The copy the filter starts from, without throwing when memory runs out.
Result<Bitmap> copyOf(const Bitmap& source)
{
    Bitmap copy;
    if (!source.empty()) {
        auto created = Bitmap::create(source.width(), source.height());
        if (!created)
            return created.error();
        copy = created.take();
        std::memcpy(copy.data(), source.data(), source.pixelCount() * 4);
    }
    copy.transparent = source.transparent;
    copy.transparentColour = source.transparentColour;
    return copy;
}

// One interior row, byte by byte. The four channels are filtered alike, so a row
// is a line of bytes whose left and right neighbours are 4 bytes away: up, mid
// and down point at the first byte of the three source rows, out at the byte of
// the first interior pixel, count = 4 x (width - 2).
//   Lane: int16_t or int32_t, wide enough for the kernel (see the limits above).
//   Quotient: Lane when there is no division, else float or double.
template <class Lane, class Quotient>
[[gnu::always_inline]] inline void filterRowBody(const std::uint8_t* __restrict up, const std::uint8_t* __restrict mid,
                                                 const std::uint8_t* __restrict down, std::uint8_t* __restrict out,
                                                 std::size_t count, const std::int32_t* k, std::int32_t divisor,
                                                 std::int32_t bias32)
{
    const Lane k0 = Lane(k[0]), k1 = Lane(k[1]), k2 = Lane(k[2]), k3 = Lane(k[3]), k4 = Lane(k[4]),
               k5 = Lane(k[5]), k6 = Lane(k[6]), k7 = Lane(k[7]), k8 = Lane(k[8]);
    const Lane bias = Lane(bias32);
    const Quotient d = Quotient(divisor);
    for (std::size_t j = 0; j < count; ++j) {
        const Lane sum = Lane(k0 * up[j] + k1 * up[j + 4] + k2 * up[j + 8] + k3 * mid[j] + k4 * mid[j + 4] +
                              k5 * mid[j + 8] + k6 * down[j] + k7 * down[j + 4] + k8 * down[j + 8]);
        Lane v;
        if constexpr (std::is_same_v<Quotient, Lane>)
            v = Lane(sum + bias);
        else
            v = Lane(Lane(Quotient(sum) / d) + bias);
        v = v < 0 ? Lane(0) : v;
        v = v > 255 ? Lane(255) : v;
        out[j] = std::uint8_t(v);
    }
}

using RowFilter = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t,
                           const std::int32_t*, std::int32_t, std::int32_t);

#define VANTELO_ROW_FILTER(name, Lane, Quotient)                                                                   \
    VANTELO_MULTIVERSION void name(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,     \
                                   std::uint8_t* out, std::size_t count, const std::int32_t* k,                   \
                                   std::int32_t divisor, std::int32_t bias)                                       \
    {                                                                                                              \
        filterRowBody<Lane, Quotient>(up, mid, down, out, count, k, divisor, bias);                               \
    }
VANTELO_ROW_FILTER(filterRowSum16, std::int16_t, std::int16_t)
VANTELO_ROW_FILTER(filterRowFloat16, std::int16_t, float)
VANTELO_ROW_FILTER(filterRowSum32, std::int32_t, std::int32_t)
VANTELO_ROW_FILTER(filterRowFloat32, std::int32_t, float)
VANTELO_ROW_FILTER(filterRowDouble32, std::int32_t, double)
#undef VANTELO_ROW_FILTER

// Any coefficients: 64-bit sums (9 x 255 x 2^31 needs 43 bits).
void filterRowWide(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* out,
                   std::size_t count, const std::int32_t* k, std::int32_t divisor, std::int32_t bias)
{
    for (std::size_t j = 0; j < count; ++j) {
        std::int64_t sum = 0;
        for (int tap = 0; tap < 3; ++tap) {
            sum += std::int64_t(k[tap]) * up[j + 4 * tap];
            sum += std::int64_t(k[3 + tap]) * mid[j + 4 * tap];
            sum += std::int64_t(k[6 + tap]) * down[j + 4 * tap];
        }
        out[j] = filteredValue(sum, divisor, bias);
    }
}

// The row filter for a kernel and divisor, and the bias to give it.
RowFilter rowFilterFor(const FilterKernel& kernel, std::int32_t divisor, std::int32_t& bias)
{
    std::int64_t bound = 0;
    for (std::int32_t c : kernel)
        bound += std::llabs(std::int64_t(c)) * 255;
    const bool noDivision = divisor == 0 || divisor == 1;
    if (bound <= kInt16Limit) {
        bias = std::clamp(bias, -kInt16BiasLimit, kInt16BiasLimit);
        return noDivision ? filterRowSum16 : filterRowFloat16;
    }
    if (bound <= kInt32Limit) {
        bias = std::clamp(bias, -kInt32BiasLimit, kInt32BiasLimit);
        if (noDivision)
            return filterRowSum32;
        return bound < kFloatLimit ? filterRowFloat32 : filterRowDouble32;
    }
    return filterRowWide;
}

const std::uint8_t* bytesOf(const std::uint32_t* row) { return reinterpret_cast<const std::uint8_t*>(row); }

}  // namespace

Result<Bitmap> Convolve3x3(const Bitmap& source, const FilterKernel& kernel, std::int32_t divisor, std::int32_t bias)
{
    const int w = source.width(), h = source.height();
    if (w < 3 || h < 3)
        return copyOf(source);

    auto created = Bitmap::create(w, h);
    if (!created)
        return created.error();
    Bitmap result = created.take();
    result.transparent = source.transparent;
    result.transparentColour = source.transparentColour;

    const RowFilter filterRow = rowFilterFor(kernel, divisor, bias);
    const std::size_t rowBytes = std::size_t(w) * 4;
    std::memcpy(result.row(0), source.row(0), rowBytes);
    for (int y = 1; y < h - 1; ++y) {
        std::uint32_t* out = result.row(y);
        out[0] = source.row(y)[0];
        out[w - 1] = source.row(y)[w - 1];
        filterRow(bytesOf(source.row(y - 1)), bytesOf(source.row(y)), bytesOf(source.row(y + 1)),
                  reinterpret_cast<std::uint8_t*>(out + 1), rowBytes - 8, kernel.data(), divisor, bias);
    }
    std::memcpy(result.row(h - 1), source.row(h - 1), rowBytes);
    return result;
}

Result<Bitmap> convolve3x3Reference(const Bitmap& source, const FilterKernel& kernel, std::int32_t divisor,
                                    std::int32_t bias)
{
    auto copied = copyOf(source);
    if (!copied)
        return copied;
    Bitmap result = copied.take();
    for (int y = 1; y + 1 < source.height(); ++y) {
        for (int x = 1; x + 1 < source.width(); ++x) {
            std::uint32_t value = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::int64_t sum = 0;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        sum += std::int64_t(kernel[std::size_t(3 * r + c)]) *
                               ((source.pixel(x - 1 + c, y - 1 + r) >> shift) & 0xFF);
                value |= std::uint32_t(filteredValue(sum, divisor, bias)) << shift;
            }
            result.setPixel(x, y, value);
        }
    }
    return result;
}

Status applyMatrixFilter(Bitmap& bitmap, const MatrixFilterParams& params, OperationControl* control)
{
    // Bitmaps are always 32-bit here: the filter reads the bitmap itself where a
    // copy at that depth would be taken, so one stop check covers both steps.
    if (stopRequested(control))
        return Error::stopped();
    auto filtered = Convolve3x3(bitmap, params.kernel, params.divisor, params.bias);
    if (!filtered)
        return filtered.error();
    if (stopRequested(control))
        return Error::stopped();
    bitmap = filtered.take();
    return {};
}

}  // namespace vantelo
