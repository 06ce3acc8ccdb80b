#include "tincture/nodes/filter/HueSat.h"

#include "tincture/nodes/filter/Avx512RgbLanes.h"
#include "tincture/nodes/filter/ColorMath.h"
#include "tincture/nodes/filter/TargetClones.h"
#include "tincture/numberKnobValue.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>

namespace hm {

namespace {

// An angle of the knob range 0 .. 360 unchanged; any other one reduced into 0 .. 359.
std::int32_t reducedAngle(std::int32_t v) { return v >= 0 && v <= 360 ? v : (v % 360 + 360) % 360; }

// A knob's single-precision value, NaN read as 0 (no change).
float changeOf(const Knob& knob)
{
    const float v = knobFloat(knob);
    return v == v ? v : 0.0f;
}

// The pixel walk in lanes.  Every step is the single-precision operation of the HSL
// conversions (ColorMath) and of the table's changes, with branches turned into selects
// over values computed on both sides, so each lane gives exactly what the pixel-by-pixel
// walk would.  A chunk goes through three passes: pixels to HSL and a table index; the
// table's fields gathered; the changes and the way back to RGB.

constexpr int kChunk = 64;
constexpr float kTolerance = colormath::kTolerance;

// roundHalfAway without branches.
inline float roundedHalfAway(float x) noexcept
{
    const float up = std::floor(x + 0.5f);
    const float down = std::ceil(x - 0.5f);
    return x > 0.0f ? up : x < 0.0f ? down : 0.0f;
}

// clampSample(saturatingTrunc(x)) for a float x: NaN and x <= 0 give 0.
template <int kMax>
inline std::int32_t sampleOf(float x) noexcept
{
    const float limited = x > 0.0f ? (x < float(kMax) ? x : float(kMax)) : 0.0f;
    return static_cast<std::int32_t>(limited);
}

inline float hueToRgbLanes(float p, float q, float t) noexcept
{
    t = t < 0.0f ? t + 1.0f : t;
    t = t > 1.0f ? t - 1.0f : t;
    const float rising = p + (q - p) * 6.0f * t;
    const float falling = p + (q - p) * (colormath::kTwoThirds - t) * 6.0f;
    return 6.0f * t < 1.0f ? rising : 2.0f * t < 1.0f ? q : 3.0f * t < 2.0f ? falling : p;
}

// The hue wrap of the walk: far out (or NaN) to its fraction first, then at most four
// turns each way, which is all a hue within 4 turns needs.
inline float wrappedTurn(float h) noexcept
{
    const float fraction = h - std::floor(h);
    h = std::fabs(h) <= 4.0f ? h : h == h ? fraction : 0.0f;
    const auto down = [](float v) { return v > 1.0f ? v - 1.0f : v; };
    const auto up = [](float v) { return v < 0.0f ? v + 1.0f : v; };
    h = down(down(down(down(h))));
    return up(up(up(up(h))));
}

inline float clampedUnit(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A rounded sample of the lightness steps; far out of range (or NaN) it clamps as the
// saturating conversion would.
template <int kMax>
inline std::int32_t roundedStep(float v) noexcept
{
    return sampleOf<kMax>(roundedHalfAway(v));
}

// A sample cv moved by the master lightness w.
template <int kMax>
inline std::int32_t masterStep(std::int32_t cv, float w) noexcept
{
    const float toWhite = w * float(kMax - cv);
    const float toBlack = w * float(cv);
    const float step = roundedHalfAway(w > 0.0f ? toWhite : toBlack);
    // Beyond a full scale either way the sum clamps alike.
    const float bounded = step > 70000.0f ? 70000.0f : step < -70000.0f ? -70000.0f : step;
    const std::int32_t moved = cv + static_cast<std::int32_t>(bounded);
    const std::int32_t clamped = moved < 0 ? 0 : moved > kMax ? kMax : moved;
    return w != 0.0f ? clamped : cv;
}

template <class S, int kMax>
struct ChunkLanes {
    float h[kChunk], s[kChunk], l[kChunk];
    std::int32_t index[kChunk];
    float hueShift[kChunk], factor[kChunk], lightness[kChunk], master[kChunk];
};

template <class S, int kMax>
inline float unitOf(S v) noexcept
{
    if constexpr (kMax == 255)
        return static_cast<float>(v) / 255.0f;
    else
        return static_cast<float>(v) * 0x1p-15f;
}

template <class S, int kMax>
HM_VECTOR_CLONES [[gnu::flatten]] void mapRowLanes(const HueSat::RowTable& table, const S* __restrict in,
                                                   S* __restrict out, int width) noexcept
{
    ChunkLanes<S, kMax> c;
    for (int p0 = 0; p0 < width; p0 += kChunk) {
        const int n = std::min(kChunk, width - p0);
        const S* src = in + 3 * p0;
        S* dst = out + 3 * p0;
        // rgbToHsl and the degree of the hue.
        for (int i = 0; i < n; ++i) {
            const float r = unitOf<S, kMax>(src[3 * i]);
            const float g = unitOf<S, kMax>(src[3 * i + 1]);
            const float b = unitOf<S, kMax>(src[3 * i + 2]);
            const float max = std::max(std::max(r, g), b);
            const float min = std::min(std::min(r, g), b);
            const float sum = max + min;
            const float l = sum * 0.5f;
            const float d = max - min;
            const float sLow = d / sum;
            const float sHigh = d / (2.0f - sum);
            const float sat = l <= 0.5f ? sLow : l < 1.0f ? sHigh : 0.0f;
            float hr = (g - b) / d;
            hr = hr < 0.0f ? hr + 6.0f : hr;
            hr = hr > 6.0f ? hr - 6.0f : hr;
            const float hg = (b - r) / d + 2.0f;
            const float hb = (r - g) / d + 4.0f;
            constexpr float gap = colormath::kGapTolerance<kMax>;
            const float sextant = std::fabs(r - max) < gap   ? hr
                                  : std::fabs(g - max) < gap ? hg
                                  : std::fabs(b - max) < gap ? hb
                                                             : 0.0f;
            const bool grey = std::fabs(d) < gap;
            const float h = grey ? 0.0f : sextant / 6.0f;
            c.h[i] = h;
            c.s[i] = grey ? 0.0f : sat;
            c.l[i] = l;
            const std::int32_t k = sampleOf<360>(roundedHalfAway(h * 360.0f));
            c.index[i] = k >= 360 ? k - 360 : k;
        }
        for (int i = 0; i < n; ++i) {
            const std::int32_t k = c.index[i];
            const HueSat::RowTable::Degree& e = table.degrees[k];
            c.hueShift[i] = e.hueShift;
            c.factor[i] = e.saturationFactor;
            c.lightness[i] = e.lightness;
            c.master[i] = e.masterFraction;
        }
        for (int i = 0; i < n; ++i) {
            // The table's hue and saturation, then hslToRgb.
            const float h = wrappedTurn(c.h[i] + c.hueShift[i]);
            const float sIn = c.s[i];
            const float s = clampedUnit(sIn + c.factor[i] * sIn);
            const float l = clampedUnit(c.l[i]);
            const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
            const float p = 2.0f * l - q;
            const bool flat = std::fabs(s) < kTolerance;
            const float scale = float(kMax);
            const std::int32_t grey = sampleOf<kMax>(roundedHalfAway(l * scale));
            std::int32_t rgb[3] = {
                flat ? grey : sampleOf<kMax>(roundedHalfAway(hueToRgbLanes(p, q, h + colormath::kOneThird) * scale)),
                flat ? grey : sampleOf<kMax>(roundedHalfAway(hueToRgbLanes(p, q, h) * scale)),
                flat ? grey : sampleOf<kMax>(roundedHalfAway(hueToRgbLanes(p, q, h - colormath::kOneThird) * scale))};

            // The per-hue lightness step: max, mid and min by rank (ties to the earlier
            // channel), each moved toward lighter or darker tones of the same hue.
            const float x = c.lightness[i];
            const std::int32_t R = rgb[0], G = rgb[1], B = rgb[2];
            const int hi = (R >= G) & (R >= B) ? 0 : G >= B ? 1 : 2;
            const std::int32_t a = hi == 0 ? G : R;  // the earlier of the other two
            const std::int32_t z = hi == 2 ? G : B;  // the later
            const bool midIsEarlier = a >= z;
            const int mi = midIsEarlier ? (hi == 0 ? 1 : 0) : (hi == 2 ? 1 : 2);
            const std::int32_t max = std::max(R, std::max(G, B));
            const std::int32_t mid = midIsEarlier ? a : z;
            const std::int32_t min = midIsEarlier ? z : a;
            const std::int32_t range = max - min;
            const std::int32_t avg = (max + min) / 2;
            std::int32_t v = mid - min < max - mid ? (mid - min) - avg + mid : (max - mid) - mid + avg;
            v = v < 0 ? 0 : v;
            // (mid - min) / range and (max - mid) / range are 1 only at the ends.
            const std::int32_t qDark = mid == max ? 1 : 0;
            const std::int32_t qLight = mid == min ? 1 : 0;
            const std::int32_t darkMax = roundedStep<kMax>(float(max) - float(v + min - max) * x);
            const std::int32_t darkMid = roundedStep<kMax>(float(mid) - float(qDark * v + min - mid) * x);
            const std::int32_t lightMid = roundedStep<kMax>(float(mid) + float(max - qLight * v - mid) * x);
            const std::int32_t lightMin = roundedStep<kMax>(float(min) + float(max - v - min) * x);
            const bool dark = (range != 0) & (x < 0.0f);
            const bool light = (range != 0) & (x > 0.0f);  // NaN is neither
            const std::int32_t newMax = dark ? darkMax : max;
            const std::int32_t newMid = dark ? darkMid : light ? lightMid : mid;
            const std::int32_t newMin = light ? lightMin : min;

            // The master lightness: every channel toward white (w > 0) or black (w < 0).
            const float w = c.master[i];
            const std::int32_t mapped[3] = {hi == 0 ? newMax : mi == 0 ? newMid : newMin,
                                            hi == 1 ? newMax : mi == 1 ? newMid : newMin,
                                            hi == 2 ? newMax : mi == 2 ? newMid : newMin};
            dst[3 * i] = static_cast<S>(masterStep<kMax>(mapped[0], w));
            dst[3 * i + 1] = static_cast<S>(masterStep<kMax>(mapped[1], w));
            dst[3 * i + 2] = static_cast<S>(masterStep<kMax>(mapped[2], w));
        }
    }
}

#if HM_AVX512VBMI_KERNELS

// The same walk 16 pixels at a time in AVX-512 registers, every step the operation of the
// lanes above, so each pixel gives exactly what they give.  Divisions are shared where a
// select picks between them: the hue divides only the numerator its sextant uses, the
// saturation only by the denominator its lightness uses.
HM_AVX512VBMI_TARGET inline __mmask16 lt(__m512 a, __m512 b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
HM_AVX512VBMI_TARGET inline __mmask16 le(__m512 a, __m512 b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
HM_AVX512VBMI_TARGET inline __mmask16 gt(__m512 a, __m512 b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
HM_AVX512VBMI_TARGET inline __m512 splat(float v) noexcept { return _mm512_set1_ps(v); }
HM_AVX512VBMI_TARGET inline __m512 pick(__mmask16 m, __m512 yes, __m512 no) noexcept
{
    return _mm512_mask_blend_ps(m, no, yes);
}
HM_AVX512VBMI_TARGET inline __m512i pick(__mmask16 m, __m512i yes, __m512i no) noexcept
{
    return _mm512_mask_blend_epi32(m, no, yes);
}
HM_AVX512VBMI_TARGET inline __mmask16 nearZero(__m512 v) noexcept
{
    return lt(_mm512_abs_ps(v), splat(kTolerance));
}

// a / b for the constant b, without the divider: the product's error comes back exact
// from a fused multiply-add and one more corrects it.  For the divisions here (0 .. 255
// over 255, and over 6 every float from 2^-125 to 6, checked one by one) it gives the
// quotient the divider would.
HM_AVX512VBMI_TARGET inline __m512 dividedBy(__m512 a, float b) noexcept
{
    const __m512 reciprocal = splat(1.0f / b);
    const __m512 q = _mm512_mul_ps(a, reciprocal);
    return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, splat(b), a), reciprocal, q);
}

// roundedHalfAway.
HM_AVX512VBMI_TARGET inline __m512 roundedHalfAway512(__m512 x) noexcept
{
    const __m512 up = _mm512_roundscale_ps(_mm512_add_ps(x, splat(0.5f)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 down = _mm512_roundscale_ps(_mm512_sub_ps(x, splat(0.5f)), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    return pick(gt(x, _mm512_setzero_ps()), up, pick(lt(x, _mm512_setzero_ps()), down, _mm512_setzero_ps()));
}

// sampleOf<kMax>(roundedHalfAway(x)): NaN and x <= 0 give 0.  Above 0 the rounding is
// floor(x + 0.5), which the truncating conversion gives.
template <int kMax>
HM_AVX512VBMI_TARGET inline __m512i roundedSample512(__m512 x) noexcept
{
    const __m512 limited = _mm512_maskz_min_ps(gt(x, _mm512_setzero_ps()), _mm512_add_ps(x, splat(0.5f)), splat(float(kMax)));
    return _mm512_cvttps_epi32(limited);
}

// The least positive float t for which m * t, rounded, is at least bound: m * t < bound
// exactly when t is below it, as the rounded product never falls while t grows.
constexpr float leastReaching(float m, float bound)
{
    const auto step = [](float t, int by) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(t) + by); };
    float t = bound / m;
    while (m * t >= bound)
        t = step(t, -1);
    while (m * t < bound)
        t = step(t, 1);
    return t;
}

// hueToRgb for a turn t already within 0 .. 1, its tests 6 t < 1, 2 t < 1 and 3 t < 2 as
// bounds on t.
HM_AVX512VBMI_TARGET inline __m512 hueToRgb512(__m512 p, __m512 q, __m512 t) noexcept
{
    constexpr float kSixth = leastReaching(6.0f, 1.0f), kTwoThirdsBound = leastReaching(3.0f, 2.0f);
    const __m512 six = splat(6.0f);
    const __m512 qp = _mm512_sub_ps(q, p);
    const __m512 rising = _mm512_add_ps(p, _mm512_mul_ps(_mm512_mul_ps(qp, six), t));
    const __m512 falling = _mm512_add_ps(p, _mm512_mul_ps(_mm512_mul_ps(qp, _mm512_sub_ps(splat(colormath::kTwoThirds), t)), six));
    const __m512 late = pick(lt(t, splat(kTwoThirdsBound)), falling, p);
    const __m512 middle = pick(lt(t, splat(0.5f)), q, late);
    return pick(lt(t, splat(kSixth)), rising, middle);
}

// wrappedTurn in closed form.  Within four turns each step down from above 1 is exact, so
// the steps take h to h - floor(h), or to 1 from a whole number; each step up from below
// 0 is exact but the last, which rounds as h - floor(h) rounds.
HM_AVX512VBMI_TARGET inline __m512 wrappedTurn512(__m512 h) noexcept
{
    const __m512 one = splat(1.0f);
    const __m512 fraction = _mm512_sub_ps(h, _mm512_roundscale_ps(h, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    const __mmask16 inTurn = _mm512_cmp_ps_mask(h, _mm512_setzero_ps(), _CMP_GE_OQ) & le(h, one);
    const __mmask16 whole = gt(h, one) & le(h, splat(4.0f)) & _mm512_cmp_ps_mask(fraction, _mm512_setzero_ps(), _CMP_EQ_OQ);
    const __m512 wrapped = pick(whole, one, _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(h, h, _CMP_ORD_Q), fraction));
    return pick(inTurn, h, wrapped);
}

HM_AVX512VBMI_TARGET inline __m512 clampedUnit512(__m512 v) noexcept
{
    return _mm512_maskz_mov_ps(gt(v, _mm512_setzero_ps()), _mm512_min_ps(v, splat(1.0f)));
}

// masterStep.
template <int kMax>
HM_AVX512VBMI_TARGET inline __m512i masterStep512(__m512i cv, __m512 w) noexcept
{
    const __m512 level = _mm512_cvtepi32_ps(cv);
    const __m512 toWhite = _mm512_mul_ps(w, _mm512_sub_ps(splat(float(kMax)), level));
    const __m512 toBlack = _mm512_mul_ps(w, level);
    const __m512 step = roundedHalfAway512(pick(gt(w, _mm512_setzero_ps()), toWhite, toBlack));
    const __m512 bounded = _mm512_max_ps(_mm512_min_ps(step, splat(70000.0f)), splat(-70000.0f));
    const __m512i moved = _mm512_add_epi32(cv, _mm512_cvttps_epi32(bounded));
    const __m512i clamped = _mm512_min_epi32(_mm512_max_epi32(moved, _mm512_setzero_si512()), _mm512_set1_epi32(kMax));
    return pick(_mm512_cmp_ps_mask(w, _mm512_setzero_ps(), _CMP_NEQ_UQ), clamped, cv);
}

// roundedStep<kMax>(float(base) + float(toward) * x), with sign -1 for the minus.
template <int kMax>
HM_AVX512VBMI_TARGET inline __m512i step512(__m512i base, __m512i toward, __m512 x, bool minus) noexcept
{
    const __m512 product = _mm512_mul_ps(_mm512_cvtepi32_ps(toward), x);
    const __m512 b = _mm512_cvtepi32_ps(base);
    return roundedSample512<kMax>(minus ? _mm512_sub_ps(b, product) : _mm512_add_ps(b, product));
}

// The per-hue lightness step with factor xl, by rank (ties to the earlier channel).
template <int kMax>
HM_AVX512VBMI_TARGET inline void lightnessStep512(__m512i rgb[3], __m512 xl) noexcept
{
    const __m512 zero = _mm512_setzero_ps();
    const __m512i R = rgb[0], G = rgb[1], B = rgb[2];
    const __mmask16 hiR = _mm512_cmpge_epi32_mask(R, G) & _mm512_cmpge_epi32_mask(R, B);
    const __mmask16 hiG = __mmask16(~hiR & _mm512_cmpge_epi32_mask(G, B));
    const __mmask16 hiB = __mmask16(~hiR & ~hiG);
    const __m512i a = pick(hiR, G, R);
    const __m512i z = pick(hiB, G, B);
    const __mmask16 midIsEarlier = _mm512_cmpge_epi32_mask(a, z);
    // The middle channel: earlier → (hiR ? G : R), later → (hiB ? G : B).
    const __mmask16 miR = __mmask16(midIsEarlier & ~hiR);
    const __mmask16 miG = __mmask16((midIsEarlier & hiR) | (~midIsEarlier & hiB));
    const __m512i vmax = _mm512_max_epi32(R, _mm512_max_epi32(G, B));
    const __m512i mid = pick(midIsEarlier, a, z);
    const __m512i vmin = pick(midIsEarlier, z, a);
    const __m512i range = _mm512_sub_epi32(vmax, vmin);
    const __m512i avg = _mm512_srai_epi32(_mm512_add_epi32(vmax, vmin), 1);
    const __m512i below = _mm512_sub_epi32(mid, vmin), above = _mm512_sub_epi32(vmax, mid);
    const __m512i vNear = _mm512_add_epi32(_mm512_sub_epi32(below, avg), mid);
    const __m512i vFar = _mm512_add_epi32(_mm512_sub_epi32(above, mid), avg);
    const __m512i v = _mm512_max_epi32(pick(_mm512_cmplt_epi32_mask(below, above), vNear, vFar), _mm512_setzero_si512());
    const __m512i qDarkV = _mm512_maskz_mov_epi32(_mm512_cmpeq_epi32_mask(mid, vmax), v);
    const __m512i qLightV = _mm512_maskz_mov_epi32(_mm512_cmpeq_epi32_mask(mid, vmin), v);
    const __m512i darkMax = step512<kMax>(vmax, _mm512_sub_epi32(_mm512_add_epi32(v, vmin), vmax), xl, true);
    const __m512i darkMid = step512<kMax>(mid, _mm512_sub_epi32(_mm512_add_epi32(qDarkV, vmin), mid), xl, true);
    const __m512i lightMid = step512<kMax>(mid, _mm512_sub_epi32(_mm512_sub_epi32(vmax, qLightV), mid), xl, false);
    const __m512i lightMin = step512<kMax>(vmin, _mm512_sub_epi32(_mm512_sub_epi32(vmax, v), vmin), xl, false);
    const __mmask16 ranged = _mm512_cmpneq_epi32_mask(range, _mm512_setzero_si512());
    const __mmask16 dark = ranged & lt(xl, zero);
    const __mmask16 light = ranged & gt(xl, zero);
    const __m512i newMax = pick(dark, darkMax, vmax);
    const __m512i newMid = pick(dark, darkMid, pick(light, lightMid, mid));
    const __m512i newMin = pick(light, lightMin, vmin);

    const __mmask16 hiOf[3] = {hiR, hiG, hiB};
    const __mmask16 miOf[3] = {miR, miG, __mmask16(~miR & ~miG)};
    for (int c = 0; c < 3; ++c)
        rgb[c] = pick(hiOf[c], newMax, pick(miOf[c], newMid, newMin));
}

// Two neighbouring fields of the degrees at index, offset bytes into each entry, as
// 8-byte gathers (half the loads of two 4-byte ones).
HM_AVX512VBMI_TARGET inline void gatherPair(const HueSat::RowTable::Degree* degrees, __m512i index, int offset,
                                            __m512& first, __m512& second) noexcept
{
    const __m512i doubled = _mm512_slli_epi32(index, 1);
    const char* base = reinterpret_cast<const char*>(degrees) + offset;
    const __m512 low = _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_castsi512_si256(doubled), base, 8));
    const __m512 high = _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_extracti64x4_epi64(doubled, 1), base, 8));
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    first = _mm512_permutex2var_ps(low, even, high);
    second = _mm512_permutex2var_ps(low, _mm512_add_epi32(even, _mm512_set1_epi32(1)), high);
}

// A group's pixels in HSL with their degrees' entries.
struct Hsl512 {
    __m512 h, s, l;
    __m512 hueShift, factor, lightness, master;
};

// rgbToHsl and the degree of the hue of the 16 pixels at px, with their entries.
template <class S, int kMax>
HM_AVX512VBMI_TARGET inline Hsl512 hslOf512(const HueSat::RowTable& table, const S* px, bool whole) noexcept
{
    const __m512 zero = _mm512_setzero_ps(), one = splat(1.0f), two = splat(2.0f), half = splat(0.5f);
    const __m512 tolerance = splat(colormath::kGapTolerance<kMax>);
    __m512i samples[3];
    rgblanes::load(px, whole, samples);
    __m512 unit[3];
    for (int c = 0; c < 3; ++c) {
        const __m512 v = _mm512_cvtepi32_ps(samples[c]);
        unit[c] = kMax == 255 ? dividedBy(v, 255.0f) : _mm512_mul_ps(v, splat(0x1p-15f));
    }
    const __m512 r = unit[0], g = unit[1], b = unit[2];
    const __m512 max = _mm512_max_ps(_mm512_max_ps(r, g), b);
    const __m512 min = _mm512_min_ps(_mm512_min_ps(r, g), b);
    const __m512 sum = _mm512_add_ps(max, min);
    const __m512 l = _mm512_mul_ps(sum, half);
    const __m512 d = _mm512_sub_ps(max, min);
    const __mmask16 lowL = le(l, half);
    const __m512 sat = _mm512_maskz_mov_ps(lowL | lt(l, one), _mm512_div_ps(d, pick(lowL, sum, _mm512_sub_ps(two, sum))));
    const __mmask16 rMax = lt(_mm512_abs_ps(_mm512_sub_ps(r, max)), tolerance);
    const __mmask16 gMax = __mmask16(~rMax & lt(_mm512_abs_ps(_mm512_sub_ps(g, max)), tolerance));
    const __mmask16 bMax = __mmask16(~rMax & ~gMax & lt(_mm512_abs_ps(_mm512_sub_ps(b, max)), tolerance));
    const __m512 numerator = pick(rMax, _mm512_sub_ps(g, b), pick(gMax, _mm512_sub_ps(b, r), _mm512_sub_ps(r, g)));
    const __m512 ratio = _mm512_div_ps(numerator, d);
    __m512 hr = _mm512_mask_add_ps(ratio, lt(ratio, zero), ratio, splat(6.0f));
    hr = _mm512_mask_sub_ps(hr, gt(hr, splat(6.0f)), hr, splat(6.0f));
    const __m512 sextant =
        pick(rMax, hr, pick(gMax, _mm512_add_ps(ratio, two), _mm512_maskz_add_ps(bMax, ratio, splat(4.0f))));
    const __mmask16 grey = lt(_mm512_abs_ps(d), tolerance);
    Hsl512 hsl;
    // A sextant is 0 or above 2^-17: its ratio's numerator is a difference of samples.
    hsl.h = _mm512_maskz_mov_ps(__mmask16(~grey), dividedBy(sextant, 6.0f));
    hsl.s = _mm512_maskz_mov_ps(__mmask16(~grey), sat);
    hsl.l = l;
    const __m512i degree = roundedSample512<360>(_mm512_mul_ps(hsl.h, splat(360.0f)));
    const __m512i index = _mm512_mask_sub_epi32(degree, _mm512_cmpge_epi32_mask(degree, _mm512_set1_epi32(360)),
                                                degree, _mm512_set1_epi32(360));
    gatherPair(table.degrees, index, 0, hsl.hueShift, hsl.factor);
    hsl.lightness = hsl.master = zero;
    if (table.lightnessSteps | table.masterSteps)
        gatherPair(table.degrees, index, 8, hsl.lightness, hsl.master);
    return hsl;
}

// The entries' changes, hslToRgb and the lightness steps of a group, stored at px.
template <class S, int kMax>
HM_AVX512VBMI_TARGET inline void storeChanged512(const HueSat::RowTable& table, const Hsl512& hsl, S* px, bool whole) noexcept
{
    const __m512 zero = _mm512_setzero_ps(), one = splat(1.0f), two = splat(2.0f), half = splat(0.5f);
    const __m512 h = wrappedTurn512(_mm512_add_ps(hsl.h, hsl.hueShift));
    const __m512 s = clampedUnit512(_mm512_add_ps(hsl.s, _mm512_mul_ps(hsl.factor, hsl.s)));
    const __m512 l = clampedUnit512(hsl.l);
    const __m512 q = pick(le(l, half), _mm512_mul_ps(l, _mm512_add_ps(one, s)),
                          _mm512_sub_ps(_mm512_add_ps(l, s), _mm512_mul_ps(l, s)));
    const __m512 p = _mm512_sub_ps(_mm512_mul_ps(two, l), q);
    const __mmask16 flat = nearZero(s);
    const __m512 scale = splat(float(kMax));
    const __m512i greyLevel = roundedSample512<kMax>(_mm512_mul_ps(l, scale));
    const __m512 third = splat(colormath::kOneThird);
    // h is within 0 .. 1 (or NaN): only red's turn can pass 1 and only blue's fall below 0.
    const __m512 red = _mm512_add_ps(h, third), blue = _mm512_sub_ps(h, third);
    const __m512 turns[3] = {_mm512_mask_sub_ps(red, gt(red, one), red, one), h,
                             _mm512_mask_add_ps(blue, lt(blue, zero), blue, one)};
    __m512i rgb[3];
    for (int c = 0; c < 3; ++c)
        rgb[c] = pick(flat, greyLevel, roundedSample512<kMax>(_mm512_mul_ps(hueToRgb512(p, q, turns[c]), scale)));
    if (table.lightnessSteps && (lt(hsl.lightness, zero) | gt(hsl.lightness, zero)))
        lightnessStep512<kMax>(rgb, hsl.lightness);
    if (table.masterSteps)
        for (int c = 0; c < 3; ++c)
            rgb[c] = masterStep512<kMax>(rgb[c], hsl.master);
    rgblanes::store(px, whole, rgb);
}

// A group's HSL and table reads overlap the previous group's way back, which waits on them.
template <class S, int kMax>
HM_AVX512VBMI_TARGET void mapRow512(const HueSat::RowTable& table, const S* in, S* out, int width) noexcept
{
    const int groups = width / 16;
    if (groups > 0) {
        Hsl512 hsl = hslOf512<S, kMax>(table, in, rgblanes::wholeRegisters(0, width));
        for (int k = 0; k < groups; ++k) {
            const int x = 16 * k;
            Hsl512 next = hsl;
            if (k + 1 < groups)
                next = hslOf512<S, kMax>(table, in + 3 * (x + 16), rgblanes::wholeRegisters(x + 16, width));
            storeChanged512<S, kMax>(table, hsl, out + 3 * x, rgblanes::wholeRegisters(x, width));
            hsl = next;
        }
    }
    mapRowLanes<S, kMax>(table, in + 48 * groups, out + 48 * groups, width - 16 * groups);
}

#endif

template <class S, int kMax>
void mapRowOf(const HueSat::RowTable& table, const S* in, S* out, int width) noexcept
{
#if HM_AVX512VBMI_KERNELS
    if (hasAvx512Vbmi())
        return mapRow512<S, kMax>(table, in, out, width);
#endif
    mapRowLanes<S, kMax>(table, in, out, width);
}

} // namespace

HueSat::RowTable HueSat::rowTableOf(const Table& table) noexcept
{
    RowTable p;
    // NaN steps nothing, as 0 does.
    const auto steps = [](float v) { return v < 0.0f || v > 0.0f; };
    p.lightnessSteps = p.masterSteps = false;
    for (std::size_t k = 0; k < table.size(); ++k) {
        RowTable::Degree& d = p.degrees[k];
        d.hueShift = table[k].hueShift;
        d.saturationFactor = saturationFactor(table[k].saturation);
        d.lightness = table[k].lightness;
        d.masterFraction = table[k].masterLightness;
        p.lightnessSteps |= steps(d.lightness);
        p.masterSteps |= steps(d.masterFraction);
    }
    return p;
}

void HueSat::mapRow(const RowTable& table, const std::uint8_t* in, std::uint8_t* out, int width) noexcept
{
    mapRowOf<std::uint8_t, RGB8::kMax>(table, in, out, width);
}

void HueSat::mapRow(const RowTable& table, const std::uint16_t* in, std::uint16_t* out, int width) noexcept
{
    mapRowOf<std::uint16_t, RGB16::kMax>(table, in, out, width);
}

HueSat::HueSat(const HueSatParams& p, ConstPixelNodePtr source)
    : SimpleFilter<HueSat, 1>("HueSat", {std::move(source)}), params(p)
{
}

void HueSat::print(std::ostream& os) const
{
    os << "HueSat(\"" << params.name << "\"";
    for (const SliceDef& s : params.slices) {
        const Knob* knobs[] = {&s.featherLow, &s.sliceLow, &s.sliceHigh, &s.featherHigh,
                               &s.hue,        &s.saturation, &s.lightness};
        const char* before[] = {", (", ",", ",", ",", ")[", ",", ","};
        for (int k = 0; k < 7; ++k) {
            os << before[k];
            printKnob(os, *knobs[k]);
        }
        os << "]";
    }
    printSources(os);
    os << ")";
}

HueSat::Table HueSat::buildTable() const
{
    Table t{};
    for (const SliceDef& s : params.slices) {
        const std::int32_t a = reducedAngle(numberKnobValueInt(s.featherLow));
        std::int32_t b = reducedAngle(numberKnobValueInt(s.sliceLow));
        std::int32_t c = reducedAngle(numberKnobValueInt(s.sliceHigh));
        std::int32_t e = reducedAngle(numberKnobValueInt(s.featherHigh));
        const std::int32_t d = numberKnobValueInt(s.hue) % 360;
        const float sigma = changeOf(s.saturation);
        const float lambda = changeOf(s.lightness);
        if (b < a)
            b += 360;
        if (c < b)
            c += 360;
        if (e < c)
            e += 360;
        if (a == e) {
            const float shift = float(d) / 360.0f;
            for (Entry& entry : t) {
                entry.hueShift += shift;
                entry.saturation += sigma;
                entry.masterLightness += lambda;
            }
            continue;
        }
        // Every angle is now at least 0 and e < a + 1440: the walk stays short and in the table.
        for (std::int32_t x = a; x < e; ++x) {
            float w = 1.0f;
            if (x < b)
                w = float(x - a) / float(b - a);
            else if (x >= c)
                w = 1.0f - float(x - c) / float(e - c);
            Entry& entry = t[static_cast<std::size_t>(x % 360)];
            const float dw = float(d) * w;
            entry.hueShift += dw / 360.0f;
            entry.saturation += sigma * w;
            entry.lightness += lambda * w * (2.0f - w);
        }
    }
    for (Entry& entry : t)
        entry.saturation = entry.saturation > 1.0f ? 1.0f : entry.saturation < -1.0f ? -1.0f : entry.saturation;
    return t;
}

void HueSat::preflight(GraphRunnerContext& ctx) const
{
    rememberContext(ctx, boost::make_shared<const RowTable>(rowTableOf(buildTable())));
    simplePreflight(ctx);
}

} // namespace hm
