#pragma once
// The exclusive prefix sums of one row of RGB samples, for the moving averages of the
// blurs: with them a window's total is the difference of two sums, whatever its width.
// Plain functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hm {

// The exclusive prefix sums of one row's samples, channel by channel, over the
// positions first .. first + length - 1 with the edge of [lo, hi) repeated: p[3i + c]
// sums channel c of the first i positions.  The sums may wrap: only the differences
// of nearby ones are used, and those the window limits keep below 2^31 (or 64 bits).
// `row` points at position lo.
template <class S, class Sum>
inline void prefixRow(const S* __restrict row, Sum* __restrict p, std::int32_t first, std::int32_t length,
                      std::int32_t lo, std::int32_t hi)
{
    Sum t0 = 0, t1 = 0, t2 = 0;
    auto put = [&](const S* s) {
        p[0] = t0;
        p[1] = t1;
        p[2] = t2;
        t0 += s[0];
        t1 += s[1];
        t2 += s[2];
        p += 3;
    };
    const std::int32_t end = first + length;
    const std::int32_t left = std::clamp(lo, first, end), right = std::clamp(hi, left, end);
    for (std::int32_t x = first; x < left; ++x)
        put(row);
    for (std::int32_t x = left; x < right; ++x)
        put(row + std::ptrdiff_t(x - lo) * 3);
    for (std::int32_t x = right; x < end; ++x)
        put(row + std::ptrdiff_t(hi - 1 - lo) * 3);
    p[0] = t0;
    p[1] = t1;
    p[2] = t2;
}

#if defined(__SSE2__)
// The same for 32-bit sums with a pixel's three channels in the lanes of one vector,
// so that each position costs one add and one store instead of three: the store's
// fourth lane lands on the next position's first sum, which the next store rewrites
// (so p needs one element past the last sums).  Pairs of positions are summed apart
// first, which halves the chain of adds.
template <class S>
inline void prefixRow(const S* __restrict row, std::uint32_t* __restrict p, std::int32_t first,
                      std::int32_t length, std::int32_t lo, std::int32_t hi)
{
    static_assert(sizeof(S) <= 2);
    const __m128i zero = _mm_setzero_si128();
    // Four samples from s; the fourth (the next pixel's first) only ever reaches the
    // spare lane.  s[3] must be readable.
    const auto four = [zero](const S* s) {
        if constexpr (sizeof(S) == 1) {
            std::int32_t v;
            std::memcpy(&v, s, sizeof v);
            return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
        } else {
            return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
        }
    };
    const auto three = [](const S* s) { return _mm_setr_epi32(s[0], s[1], s[2], 0); };
    const auto store = [&p](__m128i t) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), t);
        p += 3;
    };
    __m128i t = zero;
    const std::int32_t end = first + length;
    const std::int32_t left = std::clamp(lo, first, end), right = std::clamp(hi, left, end);
    const __m128i edge0 = three(row), edge1 = three(row + std::ptrdiff_t(hi - 1 - lo) * 3);
    for (std::int32_t x = first; x < left; ++x) {
        store(t);
        t = _mm_add_epi32(t, edge0);
    }
    // Every pixel but the last of the valid ones has a next one to read into.
    const std::int32_t safe = std::min(right, hi - 1);
    std::int32_t x = left;
    for (const S* s = row + std::ptrdiff_t(x - lo) * 3; x + 2 <= safe; x += 2, s += 6) {
        const __m128i a = four(s), b = four(s + 3);
        store(t);
        store(_mm_add_epi32(t, a));
        t = _mm_add_epi32(t, _mm_add_epi32(a, b));
    }
    for (; x < right; ++x) {
        const S* s = row + std::ptrdiff_t(x - lo) * 3;
        store(t);
        t = _mm_add_epi32(t, x < safe ? four(s) : three(s));
    }
    for (x = right; x < end; ++x) {
        store(t);
        t = _mm_add_epi32(t, edge1);
    }
    store(t);
}
#endif

} // namespace hm
