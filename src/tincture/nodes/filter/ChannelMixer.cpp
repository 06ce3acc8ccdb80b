#include "tincture/nodes/filter/ChannelMixer.h"

#include "tincture/nodes/filter/Avx512Vbmi.h"
#include "tincture/nodes/filter/TargetClones.h"

#include <algorithm>
#include <array>
#include <cmath>

#if HM_AVX512VBMI_KERNELS
// GCC 12 takes the deliberately undefined first operand of some intrinsics for an
// uninitialised variable once they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace hm {

namespace {

// Pixels per chunk: the channel planes of one chunk stay in L1.
constexpr int kChunk = 64;

// fromSum<RGB8> in 32 bits and without branches, so that it fits vector lanes.  The
// quotient lies in -65536 .. 65535; an offset clamped to +-2^20 keeps the sum in 32 bits
// and gives the same clamped sample.
inline std::uint8_t sample8(double sum, std::int32_t offset) noexcept
{
    const double s = sum * (1.0 / 32768);
    const double bounded = s < -65536.0 ? -65536.0 : s > 65535.0 ? 65535.0 : s;
    const std::int32_t q = sum == sum ? static_cast<std::int32_t>(bounded) : 0;
    const std::int32_t v = q + offset;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// In double vector lanes, as wide as the processor has them.
HM_VECTOR_CLONES
void mixChunks8(const ChannelMixer::Rows8& m, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept
{
    const int outputs = m.outputs;
    for (int p = 0; p < width; p += kChunk) {
        const int n = std::min(kChunk, width - p);
        const std::uint8_t* in = src + 3 * p;
        double r[kChunk], g[kChunk], b[kChunk];
        for (int i = 0; i < n; ++i) {
            r[i] = in[3 * i];
            g[i] = in[3 * i + 1];
            b[i] = in[3 * i + 2];
        }
        std::uint8_t mixed[3][kChunk];
        for (int k = 0; k < outputs; ++k) {
            const double* w = m.weight[k];
            for (int i = 0; i < n; ++i)
                mixed[k][i] = sample8(w[0] * r[i] + w[1] * g[i] + w[2] * b[i] + 16384.0, m.offset[k]);
        }
        for (int k = outputs; k < 3; ++k)
            std::copy_n(mixed[outputs - 1], n, mixed[k]);
        std::uint8_t* out = dst + 3 * p;
        for (int i = 0; i < n; ++i) {
            out[3 * i] = mixed[0][i];
            out[3 * i + 1] = mixed[1][i];
            out[3 * i + 2] = mixed[2][i];
        }
    }
}

// The least shift 0 .. 15 that makes w times 2^shift an integer; 16 when there is none.
int integerShift(double w) noexcept
{
    if (!std::isfinite(w))
        return 16;
    int shift = 0;
    while (shift < 16 && std::ldexp(w, shift) != std::trunc(std::ldexp(w, shift)))
        ++shift;
    return shift;
}

std::uint32_t wordPair(std::int32_t first, std::int32_t second) noexcept
{
    return std::uint32_t(std::uint16_t(first)) | std::uint32_t(std::uint16_t(second)) << 16;
}

#if HM_AVX512VBMI_KERNELS

using ByteIndex = std::array<std::uint8_t, 64>;

// Byte k of dword p takes byte at(p, k) of 16 pixels (48 bytes); the masks of the
// permutes zero the bytes that at leaves open.
template <class At>
constexpr ByteIndex byteIndex(At at)
{
    ByteIndex idx{};
    for (int p = 0; p < 16; ++p)
        for (int k = 0; k < 4; ++k)
            idx[4 * p + k] = at(p, k);
    return idx;
}
constexpr ByteIndex kRedGreen = byteIndex([](int p, int k) { return std::uint8_t(3 * p + k / 2); });
constexpr ByteIndex kBlue = byteIndex([](int p, int) { return std::uint8_t(3 * p + 2); });
constexpr __mmask64 kEvenBytes = 0x5555555555555555, kFirstBytes = 0x1111111111111111;
// Sample 3p + k of the packed result is byte k of dword p.
constexpr ByteIndex kPack = [] {
    ByteIndex idx{};
    for (int i = 0; i < 48; ++i)
        idx[i] = std::uint8_t(4 * (i / 3) + i % 3);
    return idx;
}();

// The exact integer form (see Rows8), 16 pixels at a time, the last ones through masked
// loads and stores.  With S the sum times 2^shift = P * 2^15 + Q, the quotient truncated
// toward zero is floor(S / 2^(15 + shift)) for S >= 0 and floor((S - 1) / 2^(15 +
// shift)) + 1 below, both floors by arithmetic shifts; S < 0 exactly when
// P + (Q >> 15) < 0.
template <int outputs>
HM_AVX512VBMI_TARGET void mixExact8(const ChannelMixer::Rows8& m, const std::uint8_t* src, std::uint8_t* dst,
                                    int width) noexcept
{
    const __m512i redGreen = _mm512_loadu_si512(kRedGreen.data());
    const __m512i blue = _mm512_loadu_si512(kBlue.data());
    const __m512i pack = _mm512_loadu_si512(kPack.data());
    const __m512i one = _mm512_set1_epi32(1 << 16);
    const __m512i zero = _mm512_setzero_si512(), max = _mm512_set1_epi32(255);
    const __m128i shift = _mm_cvtsi32_si128(m.shift);
    __m512i pairs[outputs][4], offset[outputs];
    for (int k = 0; k < outputs; ++k) {
        for (int j = 0; j < 4; ++j)
            pairs[k][j] = _mm512_set1_epi32(std::int32_t(m.pairs[k][j]));
        offset[k] = _mm512_set1_epi32(m.offset[k]);
    }
    for (int x = 0; x < width; x += 16) {
        // Whole 64-byte loads and stores while they stay in the row (a store's last 16
        // bytes are written again by the next step): masked ones cost more.
        const bool whole = 3 * x + 64 <= 3 * width;
        const __mmask64 bytes = whole ? ~__mmask64(0) : (__mmask64(1) << 3 * std::min(16, width - x)) - 1;
        const __m512i in = whole ? _mm512_loadu_si512(src + 3 * x) : _mm512_maskz_loadu_epi8(bytes, src + 3 * x);
        const __m512i rg = _mm512_maskz_permutexvar_epi8(kEvenBytes, redGreen, in);
        const __m512i b1 = _mm512_or_si512(_mm512_maskz_permutexvar_epi8(kFirstBytes, blue, in), one);
        __m512i v[3];
        for (int k = 0; k < outputs; ++k) {
            const __m512i p = _mm512_add_epi32(_mm512_madd_epi16(rg, pairs[k][0]), _mm512_madd_epi16(b1, pairs[k][1]));
            const __m512i q = _mm512_add_epi32(_mm512_madd_epi16(rg, pairs[k][2]), _mm512_madd_epi16(b1, pairs[k][3]));
            const __m512i neg = _mm512_srai_epi32(_mm512_add_epi32(p, _mm512_srai_epi32(q, 15)), 31);
            const __m512i t = _mm512_add_epi32(p, _mm512_srai_epi32(_mm512_add_epi32(q, neg), 15));
            const __m512i quotient = _mm512_sub_epi32(_mm512_sra_epi32(t, shift), neg);
            v[k] = _mm512_min_epi32(_mm512_max_epi32(_mm512_add_epi32(quotient, offset[k]), zero), max);
        }
        for (int k = outputs; k < 3; ++k)
            v[k] = v[outputs - 1];
        const __m512i packed =
            _mm512_or_si512(v[0], _mm512_or_si512(_mm512_slli_epi32(v[1], 8), _mm512_slli_epi32(v[2], 16)));
        const __m512i out = _mm512_permutexvar_epi8(pack, packed);
        if (whole)
            _mm512_storeu_si512(dst + 3 * x, out);
        else
            _mm512_mask_storeu_epi8(dst + 3 * x, bytes, out);
    }
}

#endif

} // namespace

ChannelMixer::Rows8::Rows8(const ChannelMixer* mixers, int outputs_) noexcept : outputs(outputs_)
{
    int most = 0;
    double bound = 0;
    for (int k = 0; k < outputs; ++k) {
        weight[k][0] = mixers[k].red;
        weight[k][1] = mixers[k].green;
        weight[k][2] = mixers[k].blue;
        offset[k] = std::clamp<std::int32_t>(mixers[k].offset, -(1 << 20), 1 << 20);
        double sum = 16384;
        for (const double w : weight[k]) {
            most = std::max(most, integerShift(w));
            sum += std::abs(w) * 255;
        }
        bound = std::max(bound, sum);
    }
    shift = most;
    exact = shift < 16 && bound < 65535.0 * 32768;
    for (int k = 0; k < outputs && exact; ++k) {
        std::int32_t high[3], low[3];
        for (int c = 0; c < 3; ++c) {
            const double scaled = std::ldexp(weight[k][c], shift);
            exact = exact && scaled >= -0x1p30 && scaled < 0x1p30;
            const std::int32_t w = exact ? static_cast<std::int32_t>(scaled) : 0;
            high[c] = w >> 15;
            low[c] = w & 0x7FFF;
        }
        const std::int32_t rounding = 1 << (14 + shift);
        pairs[k][0] = wordPair(high[0], high[1]);
        pairs[k][1] = wordPair(high[2], rounding >> 15);
        pairs[k][2] = wordPair(low[0], low[1]);
        pairs[k][3] = wordPair(low[2], rounding & 0x7FFF);
    }
}

void ChannelMixer::mixRow8(const Rows8& m, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept
{
#if HM_AVX512VBMI_KERNELS
    if (m.exact && hasAvx512Vbmi()) {
        switch (m.outputs) {
        case 1:
            return mixExact8<1>(m, src, dst, width);
        case 2:
            return mixExact8<2>(m, src, dst, width);
        default:
            return mixExact8<3>(m, src, dst, width);
        }
    }
#endif
    mixChunks8(m, src, dst, width);
}

} // namespace hm
