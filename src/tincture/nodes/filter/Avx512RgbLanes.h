#pragma once
// 16 RGB pixels of a row in AVX-512 lanes, for the per-pixel kernels built with
// HM_AVX512VBMI_TARGET: load splits each channel into the 32-bit lanes of a register
// (pixel i in lane i), store joins three such registers back into samples.  A group
// whose row goes on for 16 more bytes (wholeRegisters) moves whole registers: the bytes
// past its pixels are read for nothing and written with what the next group overwrites,
// so a row's groups must be stored in order.  The last groups of a row use masks.
//
// Threads: pure functions; any thread.

#include "tincture/nodes/filter/Avx512Vbmi.h"

#include <cstdint>

#if HM_AVX512VBMI_KERNELS
// GCC 12 takes the deliberately undefined first operand of some intrinsics for an
// uninitialised variable once they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace hm::rgblanes {

// Whether the group of 16 pixels at x has 16 bytes of the row after it (at 3 or 6 bytes
// a pixel, the next 6 pixels hold them).
constexpr bool wholeRegisters(int x, int width) noexcept { return x + 22 <= width; }

struct alignas(64) Pattern {
    std::uint8_t b[64];
};

// Bytes: lane i's low byte from byte 3 i + c; back, byte 3 i + c from byte c of lane i.
constexpr Pattern byteSplit(int c)
{
    Pattern p{};
    for (int j = 0; j < 64; j += 4)
        p.b[j] = std::uint8_t(3 * (j / 4) + c);
    return p;
}
constexpr Pattern byteJoin()
{
    Pattern p{};
    for (int j = 0; j < 48; ++j)
        p.b[j] = std::uint8_t(4 * (j / 3) + j % 3);
    return p;
}

// Words (16-bit samples, 32 to a register): lane word i from word 3 i + c of two
// registers; back, output word k (channel k % 3 of pixel k / 3) from red and green in
// the first register (pixel p at p and 16 + p) and blue in the second (at 32 + p).
constexpr Pattern wordSplit(int c)
{
    Pattern p{};
    for (int j = 0; j < 16; ++j)
        p.b[2 * j] = std::uint8_t(3 * j + c);
    return p;
}
constexpr Pattern wordJoin(int half)
{
    Pattern p{};
    for (int j = 0; j < 32; ++j) {
        const int k = 32 * half + j, px = k / 3, c = k % 3;
        p.b[2 * j] = std::uint8_t(c == 0 ? px : c == 1 ? 16 + px : 32 + px);
    }
    return p;
}

inline constexpr Pattern kByteSplit[3] = {byteSplit(0), byteSplit(1), byteSplit(2)};
inline constexpr Pattern kByteJoin = byteJoin();
inline constexpr Pattern kWordSplit[3] = {wordSplit(0), wordSplit(1), wordSplit(2)};
inline constexpr Pattern kWordJoin[2] = {wordJoin(0), wordJoin(1)};

constexpr __mmask64 kLaneLowBytes = 0x1111111111111111ull;
constexpr __mmask64 kGroupBytes = (__mmask64(1) << 48) - 1;

HM_AVX512VBMI_TARGET inline __m512i pattern(const Pattern& p) noexcept { return _mm512_load_si512(p.b); }

HM_AVX512VBMI_TARGET inline void load(const std::uint8_t* px, bool whole, __m512i channel[3]) noexcept
{
    const __m512i v = whole ? _mm512_loadu_si512(px) : _mm512_maskz_loadu_epi8(kGroupBytes, px);
    for (int c = 0; c < 3; ++c)
        channel[c] = _mm512_maskz_permutexvar_epi8(kLaneLowBytes, pattern(kByteSplit[c]), v);
}

HM_AVX512VBMI_TARGET inline void load(const std::uint16_t* px, bool whole, __m512i channel[3]) noexcept
{
    const __m512i a = _mm512_loadu_si512(px);
    const __m512i b = whole ? _mm512_loadu_si512(px + 32) : _mm512_maskz_loadu_epi16(0xFFFF, px + 32);
    for (int c = 0; c < 3; ++c)
        channel[c] = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(_mm512_permutex2var_epi16(a, pattern(kWordSplit[c]), b)));
}

// Each lane of channel must hold a sample value.
HM_AVX512VBMI_TARGET inline void store(std::uint8_t* px, bool whole, const __m512i channel[3]) noexcept
{
    const __m512i packed = _mm512_or_si512(
        _mm512_or_si512(channel[0], _mm512_slli_epi32(channel[1], 8)), _mm512_slli_epi32(channel[2], 16));
    const __m512i joined = _mm512_permutexvar_epi8(pattern(kByteJoin), packed);
    if (whole)
        _mm512_storeu_si512(px, joined);
    else
        _mm512_mask_storeu_epi8(px, kGroupBytes, joined);
}

HM_AVX512VBMI_TARGET inline void store(std::uint16_t* px, bool whole, const __m512i channel[3]) noexcept
{
    const __m512i redGreen = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(channel[0])),
                                                _mm512_cvtepi32_epi16(channel[1]), 1);
    const __m512i blue = _mm512_castsi256_si512(_mm512_cvtepi32_epi16(channel[2]));
    _mm512_storeu_si512(px, _mm512_permutex2var_epi16(redGreen, pattern(kWordJoin[0]), blue));
    const __m512i tail = _mm512_permutex2var_epi16(redGreen, pattern(kWordJoin[1]), blue);
    if (whole)
        _mm512_storeu_si512(px + 32, tail);
    else
        _mm512_mask_storeu_epi16(px + 32, 0xFFFF, tail);
}

} // namespace hm::rgblanes
#endif
