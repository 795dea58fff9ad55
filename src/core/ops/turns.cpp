// Quarter turns and flips: whole pixels (all four bytes) moved, nothing resampled.
#include "ops/turns.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vantelo {
namespace {

// The turns walk the source in square tiles so that the rows of a tile stay in
// the cache while its columns are written out as destination rows.
constexpr int kTile = 64;

// Source (x, y) goes to destination row rowOf(x), column columnOf(y):
//   turn left:  row W - 1 - x, column y;
//   turn right: row x,         column H - 1 - y.
// The plain way, for source columns x0..x1 and rows y0..y1 (ends excluded).
template <bool kLeft>
void turnArea(const std::uint32_t* __restrict source, std::uint32_t* __restrict destination, int width, int height,
              int x0, int x1, int y0, int y1)
{
    for (int ty = y0; ty < y1; ty += kTile) {
        const int ty1 = std::min(y1, ty + kTile);
        for (int tx = x0; tx < x1; tx += kTile) {
            const int tx1 = std::min(x1, tx + kTile);
            for (int x = tx; x < tx1; ++x) {
                const std::size_t row = kLeft ? std::size_t(width - 1 - x) : std::size_t(x);
                std::uint32_t* out = destination + row * std::size_t(height);
                const std::uint32_t* in = source + std::size_t(x);
                for (int y = ty; y < ty1; ++y)
                    out[kLeft ? y : height - 1 - y] = in[std::size_t(y) * std::size_t(width)];
            }
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VANTELO_TURN_AVX2 1

// The same for whole 8 x 8 blocks (x1 and y1 multiples of 8): eight source rows
// are loaded, transposed in registers and stored as eight destination rows.
template <bool kLeft>
__attribute__((target("avx2"))) void turnBlocksAvx2(const std::uint32_t* __restrict source,
                                                     std::uint32_t* __restrict destination, int width, int height,
                                                     int x1, int y1)
{
    const std::size_t sourceStride = std::size_t(width), destinationStride = std::size_t(height);
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int ty = 0; ty < y1; ty += kTile) {
        const int ty1 = std::min(y1, ty + kTile);
        for (int tx = 0; tx < x1; tx += kTile) {
            const int tx1 = std::min(x1, tx + kTile);
            for (int y = ty; y < ty1; y += 8) {
                for (int x = tx; x < tx1; x += 8) {
                    const std::uint32_t* in = source + std::size_t(y) * sourceStride + std::size_t(x);
                    __m256i r[8];
                    for (int i = 0; i < 8; ++i)
                        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + std::size_t(i) * sourceStride));
                    __m256i t[8], u[8];
                    for (int i = 0; i < 8; i += 2) {
                        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
                        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
                    }
                    for (int i = 0; i < 8; i += 4) {
                        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
                        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
                        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
                        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
                    }
                    // Column j of the block: rows 0..3 from u[j % 4], rows 4..7 from u[j % 4 + 4].
                    __m256i column[8];
                    for (int j = 0; j < 4; ++j) {
                        column[j] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
                        column[j + 4] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
                    }
                    for (int j = 0; j < 8; ++j) {
                        if (kLeft) {
                            std::uint32_t* out =
                                destination + std::size_t(width - 1 - (x + j)) * destinationStride + std::size_t(y);
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), column[j]);
                        } else {
                            std::uint32_t* out =
                                destination + std::size_t(x + j) * destinationStride + std::size_t(height - 8 - y);
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                                _mm256_permutevar8x32_epi32(column[j], reversed));
                        }
                    }
                }
            }
        }
    }
}
#endif

template <bool kLeft>
void turnPixels(const std::uint32_t* source, std::uint32_t* destination, int width, int height)
{
#if defined(VANTELO_TURN_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        const int x8 = width & ~7, y8 = height & ~7;
        turnBlocksAvx2<kLeft>(source, destination, width, height, x8, y8);
        // The strips the whole blocks leave: the right columns, then the bottom rows.
        turnArea<kLeft>(source, destination, width, height, x8, width, 0, height);
        turnArea<kLeft>(source, destination, width, height, 0, x8, y8, height);
        return;
    }
#endif
    turnArea<kLeft>(source, destination, width, height, 0, width, 0, height);
}

// Mirror one row into another (they may not be the same row).
VANTELO_MULTIVERSION
void mirrorRow(const std::uint32_t* __restrict source, std::uint32_t* __restrict destination, int width)
{
    for (int x = 0; x < width; ++x)
        destination[width - 1 - x] = source[x];
}

// Mirror each row of a picture within itself.
VANTELO_MULTIVERSION
void mirrorRowsInPlace(Bitmap& bitmap)
{
    for (int y = 0; y < bitmap.height(); ++y)
        std::reverse(bitmap.row(y), bitmap.row(y) + bitmap.width());
}

// Exchange rows top to bottom in place.
void exchangeRowsInPlace(Bitmap& bitmap)
{
    for (int top = 0, bottom = bitmap.height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bitmap.row(top), bitmap.row(top) + bitmap.width(), bitmap.row(bottom));
}

}  // namespace

Result<Bitmap> turnBitmap(const Bitmap& source, TurnKind kind)
{
    const int width = source.width(), height = source.height();
    const bool sideways = kind == TurnKind::Left || kind == TurnKind::Right;
    auto result = sideways ? Bitmap::create(height, width) : Bitmap::create(width, height);
    if (!result)
        return result;
    Bitmap& out = *result;
    switch (kind) {
    case TurnKind::Left:
        turnPixels<true>(source.data(), out.data(), width, height);
        break;
    case TurnKind::Right:
        turnPixels<false>(source.data(), out.data(), width, height);
        break;
    case TurnKind::FlipH:
        for (int y = 0; y < height; ++y)
            mirrorRow(source.row(y), out.row(y), width);
        break;
    case TurnKind::FlipV:
        for (int y = 0; y < height; ++y)
            std::memcpy(out.row(height - 1 - y), source.row(y), std::size_t(width) * 4);
        break;
    }
    out.transparent = source.transparent;
    out.transparentColour = source.transparentColour;
    return result;
}

Status turnInPlace(Bitmap& bitmap, TurnKind kind)
{
    if (bitmap.empty())
        return Error::noImageData();
    switch (kind) {
    // The flips need no second picture: they exchange pixels in place.
    case TurnKind::FlipH:
        mirrorRowsInPlace(bitmap);
        return {};
    case TurnKind::FlipV:
        exchangeRowsInPlace(bitmap);
        return {};
    case TurnKind::Left:
    case TurnKind::Right:
        break;
    }
    auto turned = turnBitmap(bitmap, kind);
    if (!turned)
        return turned.error();
    bitmap = turned.take();
    return {};
}

}  // namespace vantelo
