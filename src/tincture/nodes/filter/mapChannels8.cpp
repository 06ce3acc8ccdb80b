#include "tincture/nodes/filter/mapChannels8.h"

#include "tincture/nodes/filter/Avx512Vbmi.h"

#include <cstring>

#if HM_AVX512VBMI_KERNELS
#include <immintrin.h>
#endif

namespace hm {

namespace {

void mapChannelsBaseline(const ChannelTables8& tables, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept
{
    const std::uint8_t* __restrict t[3] = {tables[0], tables[1], tables[2]};
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t words[3];
        std::memcpy(words, src + 3 * x, sizeof words);
        for (int w = 0; w < 3; ++w) {
            std::uint64_t out = 0;
            for (int j = 0; j < 8; ++j)
                out |= std::uint64_t(t[(w * 8 + j) % 3][(words[w] >> (8 * j)) & 255]) << (8 * j);
            words[w] = out;
        }
        std::memcpy(dst + 3 * x, words, sizeof words);
    }
    for (int i = 3 * x; i < 3 * width; i += 3) {
        const std::uint8_t r = t[0][src[i]], g = t[1][src[i + 1]], b = t[2][src[i + 2]];
        dst[i] = r;
        dst[i + 1] = g;
        dst[i + 2] = b;
    }
}

#if HM_AVX512VBMI_KERNELS

// The bytes of a 64-byte register of RGB samples that hold channel c when its first
// byte holds channel `first`.
constexpr __mmask64 channelBytes(int first, int c)
{
    __mmask64 m = 0;
    for (int j = 0; j < 64; ++j)
        if ((first + j) % 3 == c)
            m |= __mmask64(1) << j;
    return m;
}

// Each table as four registers of 64 entries.
struct Tables512 {
    __m512i t[3][4];
};

// The 64 samples of v mapped, v's first byte holding channel `first`: each table is
// looked up in its low and high half by two-register permutes (index bits 0 .. 6), the
// halves picked by bit 7, the channels by their byte pattern.
template <int first>
HM_AVX512VBMI_TARGET inline __m512i map64(const Tables512& t, __m512i v) noexcept
{
    const __mmask64 high = _mm512_movepi8_mask(v);
    __m512i mapped[3];
    for (int c = 0; c < 3; ++c)
        mapped[c] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t.t[c][0], v, t.t[c][1]),
                                           _mm512_permutex2var_epi8(t.t[c][2], v, t.t[c][3]));
    const __m512i out = _mm512_mask_blend_epi8(channelBytes(first, 1), mapped[0], mapped[1]);
    return _mm512_mask_blend_epi8(channelBytes(first, 2), out, mapped[2]);
}

// 64 pixels (three registers, whose first bytes hold channels 0, 1 and 2 as 64 = 1
// modulo 3) at a time; the last, shorter block through masked loads and stores.
HM_AVX512VBMI_TARGET
void mapChannelsVbmi(const ChannelTables8& tables, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept
{
    Tables512 t;
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 4; ++q)
            t.t[c][q] = _mm512_loadu_si512(tables[c] + 64 * q);
    const std::ptrdiff_t n = 3 * std::ptrdiff_t(width);
    std::ptrdiff_t i = 0;
    for (; i + 192 <= n; i += 192) {
        const __m512i a = _mm512_loadu_si512(src + i);
        const __m512i b = _mm512_loadu_si512(src + i + 64);
        const __m512i c = _mm512_loadu_si512(src + i + 128);
        _mm512_storeu_si512(dst + i, map64<0>(t, a));
        _mm512_storeu_si512(dst + i + 64, map64<1>(t, b));
        _mm512_storeu_si512(dst + i + 128, map64<2>(t, c));
    }
    if (i == n)
        return;  // masked loads and stores cost more, even empty ones
    const auto bytes = [&](std::ptrdiff_t from) {
        const std::ptrdiff_t k = n - i - from;
        return k >= 64 ? ~__mmask64(0) : k <= 0 ? __mmask64(0) : (__mmask64(1) << k) - 1;
    };
    const __mmask64 ma = bytes(0), mb = bytes(64), mc = bytes(128);
    const __m512i a = _mm512_maskz_loadu_epi8(ma, src + i);
    const __m512i b = _mm512_maskz_loadu_epi8(mb, src + i + 64);
    const __m512i c = _mm512_maskz_loadu_epi8(mc, src + i + 128);
    _mm512_mask_storeu_epi8(dst + i, ma, map64<0>(t, a));
    _mm512_mask_storeu_epi8(dst + i + 64, mb, map64<1>(t, b));
    _mm512_mask_storeu_epi8(dst + i + 128, mc, map64<2>(t, c));
}

#endif

} // namespace

void mapChannels8(const ChannelTables8& tables, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept
{
#if HM_AVX512VBMI_KERNELS
    if (hasAvx512Vbmi())
        return mapChannelsVbmi(tables, src, dst, width);
#endif
    mapChannelsBaseline(tables, src, dst, width);
}

} // namespace hm
