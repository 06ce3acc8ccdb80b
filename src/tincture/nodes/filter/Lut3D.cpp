#include "tincture/nodes/filter/Lut3D.h"

#include "tincture/nodes/filter/Avx512Vbmi.h"

#include <boost/make_shared.hpp>

#include <ostream>

#if HM_AVX512VBMI_KERNELS
// GCC 12 takes the deliberately undefined first operand of some intrinsics for an
// uninitialised variable once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace hm {

using logging::formatPointer;

namespace {

template <class S>
void mapPixels(const ColorCube& cube, const S* in, S* out, int width) noexcept
{
    using Px = std::conditional_t<sizeof(S) == 1, RGB8, RGB16>;
    for (int i = 0; i < width * 3; i += 3)
        Lut3D::mapPixel<Px>(cube, in + i, out + i);
}

#if HM_AVX512VBMI_KERNELS

constexpr int kRedWords = ColorCube::kVertices * ColorCube::kVertices;
constexpr int kGreenWords = ColorCube::kVertices;

// Per channel of 16 pixels, each in a 32-bit lane: the cell's vertex index and the
// fractions (fraction bits below `shift` of the level), through the cube's words to the
// three sums of Lut3D::tetrahedralSums, with v0 beside them.
struct CellSums {
    __m512i v0[3];
    __m512i sums[3];
};

// The vertex steps of the axes in r, g and b.
HM_AVX512VBMI_TARGET inline __m512i steps(__mmask16 r, __mmask16 g, __mmask16 b) noexcept
{
    return _mm512_add_epi32(_mm512_add_epi32(_mm512_maskz_mov_epi32(r, _mm512_set1_epi32(kRedWords)),
                                             _mm512_maskz_mov_epi32(g, _mm512_set1_epi32(kGreenWords))),
                            _mm512_maskz_mov_epi32(b, _mm512_set1_epi32(1)));
}

HM_AVX512VBMI_TARGET inline CellSums cellSums(const std::uint32_t* words, const __m512i level[3], int shift) noexcept
{
    const __m512i fractionMask = _mm512_set1_epi32((1 << shift) - 1);
    const __m512i fr = _mm512_and_si512(level[0], fractionMask);
    const __m512i fg = _mm512_and_si512(level[1], fractionMask);
    const __m512i fb = _mm512_and_si512(level[2], fractionMask);
    const __m512i cr = _mm512_srli_epi32(level[0], shift);
    const __m512i cg = _mm512_srli_epi32(level[1], shift);
    const __m512i cb = _mm512_srli_epi32(level[2], shift);
    const __m512i i0 = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(cr, _mm512_set1_epi32(kRedWords)),
                                                         _mm512_mullo_epi32(cg, _mm512_set1_epi32(kGreenWords))),
                                        cb);
    // The path up the axes by falling fraction, ties in the order red, green, blue: an
    // axis is first when no other comes before it, among the first two unless both do.
    const __mmask16 gOverR = _mm512_cmpgt_epi32_mask(fg, fr);
    const __mmask16 bOverR = _mm512_cmpgt_epi32_mask(fb, fr);
    const __mmask16 bOverG = _mm512_cmpgt_epi32_mask(fb, fg);
    const __mmask16 rFirst = __mmask16(~gOverR & ~bOverR), rEarly = __mmask16(~(gOverR & bOverR));
    const __mmask16 gFirst = __mmask16(gOverR & ~bOverG), gEarly = __mmask16(gOverR | ~bOverG);
    const __mmask16 bFirst = __mmask16(bOverR & bOverG), bEarly = __mmask16(bOverR | bOverG);
    const __m512i i1 = _mm512_add_epi32(i0, steps(rFirst, gFirst, bFirst));
    const __m512i i2 = _mm512_add_epi32(i0, steps(rEarly, gEarly, bEarly));
    const __m512i i3 = _mm512_add_epi32(i0, _mm512_set1_epi32(kRedWords + kGreenWords + 1));
    const __m512i w0 = _mm512_i32gather_epi32(i0, words, 4);
    const __m512i w1 = _mm512_i32gather_epi32(i1, words, 4);
    const __m512i w2 = _mm512_i32gather_epi32(i2, words, 4);
    const __m512i w3 = _mm512_i32gather_epi32(i3, words, 4);
    const __m512i first = _mm512_max_epi32(_mm512_max_epi32(fr, fg), fb);
    const __m512i last = _mm512_min_epi32(_mm512_min_epi32(fr, fg), fb);
    const __m512i middle = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(fr, fg), fb), first), last);
    const __m512i byte = _mm512_set1_epi32(255);
    CellSums out;
    for (int c = 0; c < 3; ++c) {
        const __m512i v0 = _mm512_and_si512(_mm512_srli_epi32(w0, 8 * c), byte);
        const __m512i v1 = _mm512_and_si512(_mm512_srli_epi32(w1, 8 * c), byte);
        const __m512i v2 = _mm512_and_si512(_mm512_srli_epi32(w2, 8 * c), byte);
        const __m512i v3 = _mm512_and_si512(_mm512_srli_epi32(w3, 8 * c), byte);
        out.v0[c] = v0;
        out.sums[c] = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(first, _mm512_sub_epi32(v1, v0)),
                                                        _mm512_mullo_epi32(middle, _mm512_sub_epi32(v2, v1))),
                                       _mm512_mullo_epi32(last, _mm512_sub_epi32(v3, v2)));
    }
    return out;
}

// Byte j of a lane index pattern: lane i's low byte from byte 3 i + c of 48 RGB bytes,
// and back.
constexpr __mmask64 kLowBytes = 0x1111111111111111ull;
constexpr __mmask64 kRgbBytes = (__mmask64(1) << 48) - 1;

HM_AVX512VBMI_TARGET void mapRow512(const Lut3D::Lanes& lanes, const std::uint8_t* in, std::uint8_t* out,
                                    int width) noexcept
{
    alignas(64) std::uint8_t split[3][64], join[64];
    for (int j = 0; j < 64; ++j) {
        for (int c = 0; c < 3; ++c)
            split[c][j] = std::uint8_t(j % 4 == 0 ? 3 * (j / 4) + c : 0);
        join[j] = std::uint8_t(j < 48 ? 4 * (j / 3) + j % 3 : 0);
    }
    const __m512i splitIndex[3] = {_mm512_load_si512(split[0]), _mm512_load_si512(split[1]),
                                   _mm512_load_si512(split[2])};
    const __m512i joinIndex = _mm512_load_si512(join);
    const __m512i four = _mm512_set1_epi32(4), byte = _mm512_set1_epi32(255);
    const std::uint32_t* words = lanes.words.data();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Whole registers while 16 more bytes lie within the row: the bytes past the 16
        // pixels are read for nothing and written with what the next step overwrites.
        const bool inside = x + 22 <= width;
        const __m512i px = inside ? _mm512_loadu_si512(in + 3 * x) : _mm512_maskz_loadu_epi8(kRgbBytes, in + 3 * x);
        __m512i level[3];
        for (int c = 0; c < 3; ++c)
            level[c] = _mm512_maskz_permutexvar_epi8(kLowBytes, splitIndex[c], px);
        const CellSums s = cellSums(words, level, 3);
        __m512i packed = _mm512_setzero_si512();
        for (int c = 0; c < 3; ++c) {
            const __m512i v = _mm512_add_epi32(s.v0[c], _mm512_srai_epi32(_mm512_add_epi32(s.sums[c], four), 3));
            const __m512i clamped = _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), byte);
            packed = _mm512_or_si512(packed, _mm512_slli_epi32(clamped, 8 * c));
        }
        const __m512i joined = _mm512_permutexvar_epi8(joinIndex, packed);
        if (inside)
            _mm512_storeu_si512(out + 3 * x, joined);
        else
            _mm512_mask_storeu_epi8(out + 3 * x, kRgbBytes, joined);
    }
    mapPixels(*lanes.cube, in + 3 * x, out + 3 * x, width - x);
}

HM_AVX512VBMI_TARGET void mapRow512(const Lut3D::Lanes& lanes, const std::uint16_t* in, std::uint16_t* out,
                                    int width) noexcept
{
    alignas(64) std::uint16_t split[3][32], join[2][32];
    for (int j = 0; j < 32; ++j) {
        for (int c = 0; c < 3; ++c)
            split[c][j] = std::uint16_t(j < 16 ? 3 * j + c : 0);
        // Output word k is channel k % 3 of pixel k / 3: red and green from the first
        // register (pixel p at p and 16 + p), blue from the second (at 32 + p).
        for (int h = 0; h < 2; ++h) {
            const int k = 32 * h + j, p = k / 3, c = k % 3;
            join[h][j] = std::uint16_t(c == 0 ? p : c == 1 ? 16 + p : 32 + p);
        }
    }
    const __m512i splitIndex[3] = {_mm512_load_si512(split[0]), _mm512_load_si512(split[1]),
                                   _mm512_load_si512(split[2])};
    const __m512i joinIndex[2] = {_mm512_load_si512(join[0]), _mm512_load_si512(join[1])};
    const __m512i full = _mm512_set1_epi32(RGB16::kMax), scale = _mm512_set1_epi32(255);
    // floor((level + 1020) / 2040), level = (v0 << 18) + sum below 2^26, as the high part
    // of a product with ceil(2^39 / 2040): exact below 2^27.  It is Lut3D::mapPixel's
    // floorDiv(level * 32768 + D / 2, D), D = 255 << 18, with 2^15 taken out of both.
    const __m512i half = _mm512_set1_epi32(1020), reciprocal = _mm512_set1_epi64(269488145);
    const std::uint32_t* words = lanes.words.data();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const bool inside = x + 22 <= width;  // as for bytes
        const __m512i a = _mm512_loadu_si512(in + 3 * x);
        const __m512i b = inside ? _mm512_loadu_si512(in + 3 * x + 32) : _mm512_maskz_loadu_epi16(0xFFFF, in + 3 * x + 32);
        __m512i level[3];
        for (int c = 0; c < 3; ++c) {
            const __m512i words = _mm512_permutex2var_epi16(a, splitIndex[c], b);
            const __m512i sample = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(words));
            level[c] = _mm512_mullo_epi32(_mm512_min_epi32(sample, full), scale);
        }
        const CellSums s = cellSums(words, level, 18);
        __m256i samples[3];
        for (int c = 0; c < 3; ++c) {
            const __m512i n = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(s.v0[c], 18), s.sums[c]), half);
            const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(n, reciprocal), 39);
            const __m512i odd = _mm512_slli_epi64(
                _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(n, 32), reciprocal), 39), 32);
            const __m512i q = _mm512_mask_blend_epi32(0xAAAA, even, odd);
            samples[c] = _mm512_cvtepi32_epi16(_mm512_min_epi32(q, full));
        }
        const __m512i redGreen = _mm512_inserti64x4(_mm512_castsi256_si512(samples[0]), samples[1], 1);
        const __m512i blue = _mm512_castsi256_si512(samples[2]);
        _mm512_storeu_si512(out + 3 * x, _mm512_permutex2var_epi16(redGreen, joinIndex[0], blue));
        const __m512i tail = _mm512_permutex2var_epi16(redGreen, joinIndex[1], blue);
        if (inside)
            _mm512_storeu_si512(out + 3 * x + 32, tail);
        else
            _mm512_mask_storeu_epi16(out + 3 * x + 32, 0xFFFF, tail);
    }
    mapPixels(*lanes.cube, in + 3 * x, out + 3 * x, width - x);
}

#endif

template <class S>
void mapRowOf(const Lut3D::Lanes& lanes, const S* in, S* out, int width) noexcept
{
#if HM_AVX512VBMI_KERNELS
    if (hasAvx512Vbmi())
        return mapRow512(lanes, in, out, width);
#endif
    mapPixels(*lanes.cube, in, out, width);
}

} // namespace

Lut3D::Lanes Lut3D::lanesOf(const ColorCube& cube)
{
    Lanes lanes;
    lanes.cube = &cube;
    lanes.words.resize(cube.cells.size() / 3);
    for (std::size_t k = 0; k < lanes.words.size(); ++k) {
        const std::uint8_t* v = &cube.cells[3 * k];
        lanes.words[k] = std::uint32_t(v[0]) | std::uint32_t(v[1]) << 8 | std::uint32_t(v[2]) << 16;
    }
    return lanes;
}

void Lut3D::mapRow(const Lanes& lanes, const std::uint8_t* in, std::uint8_t* out, int width) noexcept
{
    mapRowOf(lanes, in, out, width);
}

void Lut3D::mapRow(const Lanes& lanes, const std::uint16_t* in, std::uint16_t* out, int width) noexcept
{
    mapRowOf(lanes, in, out, width);
}

Lut3D::Lut3D(const Lut3DParams& p, ConstPixelNodePtr source)
    : SimpleFilter<Lut3D, 1>("Lut3D", {std::move(source)}), params(p)
{
    HM_LOG(FILTER_DEBUG, "Lut3D::ctor ", formatPointer(this), " src=", formatPointer(sources_[0].get()),
           " lutsrc=", formatPointer(params.lutsrc.get()));
}

void Lut3D::print(std::ostream& os) const
{
    os << "Lut3D(\"" << params.name << "\"";
    printSources(os);
    os << ", lutsrc=" << static_cast<const void*>(params.lutsrc.get()) << ")";
}

void Lut3D::preflight(GraphRunnerContext& ctx) const
{
    const Lut3DProvider* lutProvider = params.lutsrc.get();
    HM_ASSERT_F(lutProvider, " (Lut3D \"%s\" has no colour cube)", params.name.c_str());
    // A cube that does not decode fails the run here, not in every tile.
    rememberContext(ctx, boost::make_shared<const Lanes>(lanesOf(lutProvider->table(ctx))));
    simplePreflight(ctx);
}

} // namespace hm
