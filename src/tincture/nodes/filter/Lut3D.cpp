/*
 * Runs rows of pixels through a colour cube, 16 at a time in vector lanes where possible and
 * through Lut3D::mapPixel otherwise. Preflight packs the cube into words and keeps them in the
 * context, from which rowState fetches them for mapRow. In the vector path cellSums finds the
 * cell, its four vertices and the weighted sums, while each mapRow512 prepares the input and
 * rounds the result for its sample size. Both paths must give the same results, so a change to the
 * arithmetic here has to be matched in mapPixel and tetrahedralSums.
 */
#include "tincture/nodes/filter/Lut3D.h"

#include "tincture/nodes/filter/Avx512RgbLanes.h"

#include <boost/make_shared.hpp>

#include <ostream>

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

// Distances in words, not bytes, between neighbours along red and green; neighbours along blue are
// adjacent.
constexpr int kRedWords = ColorCube::kVertices * ColorCube::kVertices;
constexpr int kGreenWords = ColorCube::kVertices;

// Per channel of 16 pixels, each in a 32-bit lane: the cell's vertex index and the
// fractions (fraction bits below `shift` of the level), through the cube's words to the
// three sums of Lut3D::tetrahedralSums, with v0 beside them.
struct CellSums {
    // Kept apart from the sums because the callers add it at different scales: as it is for bytes,
    // shifted up by 18 for 16-bit samples.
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

// Each level holds the cell index above `shift` and the fraction below it: byte level 100 with
// shift 3 is cell 12, fraction 4.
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
    // With fractions 2, 5, 5 for red, green, blue the tie puts green before blue: green alone is
    // first, green and blue are early, and red is left for the last step. The casts drop the bits
    // that ~ sets above the 16 lanes.
    const __mmask16 rFirst = __mmask16(~gOverR & ~bOverR), rEarly = __mmask16(~(gOverR & bOverR));
    const __mmask16 gFirst = __mmask16(gOverR & ~bOverG), gEarly = __mmask16(gOverR | ~bOverG);
    const __mmask16 bFirst = __mmask16(bOverR & bOverG), bEarly = __mmask16(bOverR | bOverG);
    const __m512i i1 = _mm512_add_epi32(i0, steps(rFirst, gFirst, bFirst));
    const __m512i i2 = _mm512_add_epi32(i0, steps(rEarly, gEarly, bEarly));
    // Every path ends at the cell's opposite corner, so no mask is needed. Full scale lies in cell
    // 31 for both sample sizes, so this reaches vertex 32 at most on each axis.
    const __m512i i3 = _mm512_add_epi32(i0, _mm512_set1_epi32(kRedWords + kGreenWords + 1));
    const __m512i w0 = _mm512_i32gather_epi32(i0, words, 4);
    const __m512i w1 = _mm512_i32gather_epi32(i1, words, 4);
    const __m512i w2 = _mm512_i32gather_epi32(i2, words, 4);
    const __m512i w3 = _mm512_i32gather_epi32(i3, words, 4);
    const __m512i first = _mm512_max_epi32(_mm512_max_epi32(fr, fg), fb);
    const __m512i last = _mm512_min_epi32(_mm512_min_epi32(fr, fg), fb);
    // Fractions 2, 5, 1 give first 5, last 1 and middle 8 - 5 - 1 = 2. If the path's vertices hold
    // 10, 20, 30, 40, the sum is 50 + 20 + 10 = 80, which for bytes is 80 / 8 = 10 above v0.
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

HM_AVX512VBMI_TARGET void mapRow512(const Lut3D::Lanes& lanes, const std::uint8_t* in, std::uint8_t* out,
                                    int width) noexcept
{
    const std::uint32_t* words = lanes.words.data();
    const __m512i four = _mm512_set1_epi32(4), byte = _mm512_set1_epi32(255);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const bool whole = rgblanes::wholeRegisters(x, width);
        __m512i level[3];
        rgblanes::load(in + 3 * x, whole, level);
        const CellSums s = cellSums(words, level, 3);
        __m512i mapped[3];
        for (int c = 0; c < 3; ++c) {
            // Adding 4 before the arithmetic shift rounds halves up for negative sums too: 4 gives
            // 1 and -4 gives 0.
            const __m512i v = _mm512_add_epi32(s.v0[c], _mm512_srai_epi32(_mm512_add_epi32(s.sums[c], four), 3));
            mapped[c] = _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), byte);
        }
        rgblanes::store(out + 3 * x, whole, mapped);
    }
    // At most 15 pixels are left here: a width of 35 leaves 3 after two blocks.
    mapPixels(*lanes.cube, in + 3 * x, out + 3 * x, width - x);
}

HM_AVX512VBMI_TARGET void mapRow512(const Lut3D::Lanes& lanes, const std::uint16_t* in, std::uint16_t* out,
                                    int width) noexcept
{
    const std::uint32_t* words = lanes.words.data();
    const __m512i full = _mm512_set1_epi32(RGB16::kMax), scale = _mm512_set1_epi32(255);
    // floor((level + 1020) / 2040), level = (v0 << 18) + sum below 2^26, as the high part
    // of a product with ceil(2^39 / 2040): exact below 2^27.  It is Lut3D::mapPixel's
    // floorDiv(level * 32768 + D / 2, D), D = 255 << 18, with 2^15 taken out of both.
    const __m512i half = _mm512_set1_epi32(1020), reciprocal = _mm512_set1_epi64(269488145);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const bool whole = rgblanes::wholeRegisters(x, width);
        __m512i level[3];
        rgblanes::load(in + 3 * x, whole, level);
        // The cap has to come before the scaling: 65535 * 255 would land in cell 63, while the
        // capped 32768 * 255 gives cell 31 with fraction 229376.
        for (int c = 0; c < 3; ++c)
            level[c] = _mm512_mullo_epi32(_mm512_min_epi32(level[c], full), scale);
        const CellSums s = cellSums(words, level, 18);
        __m512i mapped[3];
        for (int c = 0; c < 3; ++c) {
            // A sum may be negative, but with v0 << 18 added it is a weighted mean of four
            // vertices, so n is never negative and the unsigned multiply below is valid.
            const __m512i n = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(s.v0[c], 18), s.sums[c]), half);
            // The multiply reads only the even 32-bit lanes and fills 64 bits with each product,
            // so the odd lanes are shifted down, divided separately and shifted back up.
            const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(n, reciprocal), 39);
            const __m512i odd = _mm512_slli_epi64(
                _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(n, 32), reciprocal), 39), 32);
            mapped[c] = _mm512_min_epi32(_mm512_mask_blend_epi32(0xAAAA, even, odd), full);
        }
        rgblanes::store(out + 3 * x, whole, mapped);
    }
    mapPixels(*lanes.cube, in + 3 * x, out + 3 * x, width - x);
}

#endif

template <class S>
void mapRowOf(const Lut3D::Lanes& lanes, const S* in, S* out, int width) noexcept
{
#if HM_AVX512VBMI_KERNELS
    // Tested at run time, because a build that contains the kernels may run on a processor without
    // these instructions.
    if (hasAvx512Vbmi())
        return mapRow512(lanes, in, out, width);
#endif
    mapPixels(*lanes.cube, in, out, width);
}

} // namespace

// The result points at the cube without owning it, so the cube must outlive it; even the vector
// path reads the cube for a row's last pixels.
Lut3D::Lanes Lut3D::lanesOf(const ColorCube& cube)
{
    Lanes lanes;
    lanes.cube = &cube;
    lanes.words.resize(cube.cells.size() / 3);
    for (std::size_t k = 0; k < lanes.words.size(); ++k) {
        // The colour (16, 32, 48) becomes 0x302010, and cellSums takes channel c out again with a
        // shift by 8 * c.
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
    // The source argument has been moved from by now, so the log reads sources_[0].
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
