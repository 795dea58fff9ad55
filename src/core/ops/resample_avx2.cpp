// The fixed-point path's AVX2 loops, compiled for AVX2 function by function
// and called only when the processor has it.
#include "ops/resample_internal.h"

#if defined(VANTELO_AVX2_CODE)
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vantelo::resample_internal {

bool haveAvx2()
{
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The horizontal filter four taps at a time: two pixels per 128-bit lane with
// their channels interleaved, so one multiply-add applies two weights.
VANTELO_AVX2_TARGET void rowFixedAvx2(const std::uint8_t* src, std::int16_t* out, const FixedFilters& f, int x0, int x1)
{
    // Moves the base back so the loop can index by absolute destination column: with x0 = 10,
    // column 10 lands on the caller's out[0..3].
    out -= 4 * std::ptrdiff_t(x0);
    // Both lanes get the same 16 bytes; the low one picks pixels 0 and 1, the high one pixels 2
    // and 3. Equal channels become neighbouring 16-bit words, and each -1 writes a zero high byte,
    // which widens the bytes without sign.
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                            8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    // Repeats weights 0 and 1 as one 32-bit unit across the low lane and weights 2 and 3 across
    // the high lane, matching the pixels that spread puts there.
    const __m256i pairIndex = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i round = _mm_set1_epi32(1 << (f.rowShift - 1));
    const __m128i shift = _mm_cvtsi32_si128(f.rowShift);
    const int taps = f.row.taps;
    for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p = src + std::size_t(f.row.start[std::size_t(x)]) * 4;
        const std::int16_t* w = f.rowWeights.data() + std::size_t(x) * std::size_t(taps);
        __m256i sum = _mm256_setzero_si256();
        // Each step loads four whole pixels and four weights, so taps must be a multiple of 4 and
        // the row readable to the end of the last group. fixedFilters asks for that padding, with
        // weight 0 in the unused taps.
        for (int k = 0; k < taps; k += 4) {
            const __m256i px = _mm256_shuffle_epi8(
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k))), spread);
            const __m256i wk = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k))), pairIndex);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(px, wk));
        }
        // Each lane holds four channel sums over its own two pixels of every group; adding the
        // lanes gives the full sums in memory order.
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_sra_epi32(_mm_add_epi32(s, round), shift);
        // The pack would saturate at int16, but fixedFilters has refused weights that could get
        // there, so the values equal those of rowFixedPlain.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * std::size_t(x)), _mm_packs_epi32(s, s));
    }
}

// The vertical filter sixteen values at a time, two rows per multiply-add.
VANTELO_AVX2_TARGET void columnFixedAvx2(const std::int16_t* const* rows, const std::int16_t* w, int n, int shift,
                                         int width, std::uint32_t* out)
{
    const std::size_t length = std::size_t(width) * 4;
    const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        __m256i lo = round, hi = round;
        // Reads rows[k + 1] and w[k + 1] as well, so n must be even; fixedRegion sees to that by
        // repeating the last row with weight 0.
        for (int k = 0; k < n; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i));
            std::int32_t pair;  // w[k] in the low half, w[k + 1] in the high half
            std::memcpy(&pair, w + k, sizeof pair);
            const __m256i wk = _mm256_set1_epi32(pair);
            // Unpacking works within each 128-bit lane, so lo gathers values 0-3 and 8-11 and hi
            // 4-7 and 12-15. The pack below works by lane too and puts them back in order.
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wk));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wk));
        }
        const __m256i words = _mm256_packs_epi32(_mm256_sra_epi32(lo, count), _mm256_sra_epi32(hi, count));
        // The unsigned pack clamps to 0..255 but leaves each lane's eight bytes twice; 0x08 picks
        // quarters 0 and 2, which brings the sixteen wanted bytes together in the low half.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 4),
                         _mm256_castsi256_si128(_mm256_or_si256(bytes, opaque)));
    }
    // The last one to three pixels, with the same rounding, shift and clamp. A width of 10 is 40
    // values: 32 go through the loop above and 8, two pixels, come here.
    for (; i < length; i += 4) {
        std::int32_t s[4];
        for (int c = 0; c < 4; ++c) {
            s[c] = 1 << (shift - 1);
            for (int k = 0; k < n; ++k)
                s[c] += w[k] * rows[k][i + std::size_t(c)];
            s[c] = std::clamp(s[c] >> shift, 0, 255);
        }
        out[i / 4] = argb(255, std::uint32_t(s[2]), std::uint32_t(s[1]), std::uint32_t(s[0]));
    }
}

}  // namespace vantelo::resample_internal
#endif
