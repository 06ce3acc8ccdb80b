#pragma once
// The surface blur's weighted levels of a pixel's three channels from a level window,
// with the narrow (16-bit) tables, in AVX-512 lanes: the same sums as the portable
// weighing, but the three channels share one horizontal reduction and one division.
// The target is a subset of x86-64-v4, so the v4 clone of the row loop inlines it; the
// caller takes this path only after hasNarrowLevelsAvx512(), when the loader has picked
// that clone.
//
// Threads: reads the context only; any thread.

#include "tincture/nodes/filter/SlidingHistogramBands.h"
#include "tincture/nodes/filter/SurfaceBlurContext.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#define HM_NARROW_LEVELS_AVX512 1
#define HM_NARROW_LEVELS_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd")))
// GCC 12 takes the deliberately undefined first operand of some intrinsics for an
// uninitialised variable once they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#define HM_NARROW_LEVELS_AVX512 0
#endif

#if HM_NARROW_LEVELS_AVX512
namespace hm {

inline bool hasNarrowLevelsAvx512() noexcept
{
#if defined(__clang__)
    // Clang before 16 knows no level names here, and builds no clones to match (see
    // TargetClones.h): the features this target needs are enough.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512cd");
#else
    static const bool has = __builtin_cpu_supports("x86-64-v4");
#endif
    return has;
}

struct NarrowLevelsAvx512 {
    const SurfaceBlurContext& c;

    // blurred[ch]: the weighted mean level of channel ch around centre[ch], or the centre
    // level where nothing weighs.  Needs c.threshold >= 0; blurred holds 4.
    HM_NARROW_LEVELS_TARGET void operator()(const LevelWindows& w, const std::uint8_t* centre,
                                            std::int32_t* blurred) const noexcept
    {
        constexpr int kStep = SurfaceBlurContext::kLevelGroup;
        const std::int32_t t = std::min(c.threshold, 255);
        __m256i sums[3][2];
        for (int ch = 0; ch < 3; ++ch) {
            const std::int32_t v = centre[ch];
            const int first = std::max(v - t, 0) / kStep;
            const int last = std::min(v + t, 255) / kStep;
            const auto* counts = reinterpret_cast<const std::int16_t*>(w.levels(ch) + first * kStep);
            const std::size_t at = SurfaceBlurContext::kLanePad + 255 - std::size_t(v) + std::size_t(first) * kStep;
            const std::int16_t* weights = c.narrowWeights.data() + at;
            const std::int16_t* differences = c.narrowWeightedDifferences.data() + at;
            const int levels = (last - first + 1) * kStep;
            __m512i ws = _mm512_setzero_si512();
            __m512i ds = _mm512_setzero_si512();
            // Two bins a register; a last odd bin loads half of one, the rest zero.
            for (int k = 0; k < levels; k += 2 * kStep) {
                const __mmask32 m = k + 2 * kStep <= levels ? ~__mmask32(0) : __mmask32(0xffff);
                const __m512i n = _mm512_maskz_loadu_epi16(m, counts + k);
                ws = _mm512_add_epi32(ws, _mm512_madd_epi16(n, _mm512_maskz_loadu_epi16(m, weights + k)));
                ds = _mm512_add_epi32(ds, _mm512_madd_epi16(n, _mm512_maskz_loadu_epi16(m, differences + k)));
            }
            sums[ch][0] = _mm256_add_epi32(_mm512_castsi512_si256(ws), _mm512_extracti64x4_epi64(ws, 1));
            sums[ch][1] = _mm256_add_epi32(_mm512_castsi512_si256(ds), _mm512_extracti64x4_epi64(ds, 1));
        }
        // Pairwise adds leave, per 128-bit half, [ws0, ds0, ws1, ds1] and [ws2, ds2, ws2, ds2].
        const __m256i h0 = _mm256_hadd_epi32(sums[0][0], sums[0][1]);
        const __m256i h1 = _mm256_hadd_epi32(sums[1][0], sums[1][1]);
        const __m256i h2 = _mm256_hadd_epi32(sums[2][0], sums[2][1]);
        const __m256i g0 = _mm256_hadd_epi32(h0, h1);
        const __m256i g1 = _mm256_hadd_epi32(h2, h2);
        const __m128i s01 = _mm_add_epi32(_mm256_castsi256_si128(g0), _mm256_extracti128_si256(g0, 1));
        const __m128i s2 = _mm_add_epi32(_mm256_castsi256_si128(g1), _mm256_extracti128_si256(g1, 1));
        const __m128i ws = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(s01), _mm_castsi128_ps(s2), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i ds = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(s01), _mm_castsi128_ps(s2), _MM_SHUFFLE(3, 1, 3, 1)));
        // (v * ws + ds) / ws on unsigned 32-bit sums, as the portable weighing divides:
        // the quotient is below 256 and either exact or at least 1 / ws from the next
        // integer, which the double's rounding never crosses.
        const __m128i v = _mm_setr_epi32(centre[0], centre[1], centre[2], centre[2]);
        const __m128i sum = _mm_add_epi32(_mm_mullo_epi32(v, ws), ds);
        const __m128i q = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepu32_pd(sum), _mm256_cvtepu32_pd(ws)));
        const __mmask8 none = _mm_cmpeq_epi32_mask(ws, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blurred), _mm_mask_blend_epi32(none, q, v));
    }
};

} // namespace hm
#endif
