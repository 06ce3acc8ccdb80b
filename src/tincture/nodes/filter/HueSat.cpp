#include "tincture/nodes/filter/HueSat.h"

#include "tincture/nodes/filter/ColorMath.h"
#include "tincture/nodes/filter/TargetClones.h"
#include "tincture/numberKnobValue.h"

#include <boost/make_shared.hpp>

#include <algorithm>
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
HM_VECTOR_CLONES [[gnu::flatten]] void mapRowLanes(const HueSat::Planes& planes, const S* __restrict in,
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
            const float sextant = std::fabs(r - max) < kTolerance   ? hr
                                  : std::fabs(g - max) < kTolerance ? hg
                                  : std::fabs(b - max) < kTolerance ? hb
                                                                     : 0.0f;
            const bool grey = std::fabs(d) < kTolerance;
            const float h = grey ? 0.0f : sextant / 6.0f;
            c.h[i] = h;
            c.s[i] = grey ? 0.0f : sat;
            c.l[i] = l;
            const std::int32_t k = sampleOf<360>(roundedHalfAway(h * 360.0f));
            c.index[i] = k >= 360 ? k - 360 : k;
        }
        for (int i = 0; i < n; ++i) {
            const std::int32_t k = c.index[i];
            c.hueShift[i] = planes.hueShift[k];
            c.factor[i] = planes.saturationFactor[k];
            c.lightness[i] = planes.lightness[k];
            c.master[i] = planes.masterFraction[k];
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

} // namespace

HueSat::Planes HueSat::planesOf(const Table& table) noexcept
{
    Planes p;
    for (std::size_t k = 0; k < table.size(); ++k) {
        p.hueShift[k] = table[k].hueShift;
        p.saturationFactor[k] = saturationFactor(table[k].saturation);
        p.lightness[k] = table[k].lightness;
        p.masterFraction[k] = table[k].masterLightness / 100.0f;
    }
    return p;
}

void HueSat::mapRow(const Planes& planes, const std::uint8_t* in, std::uint8_t* out, int width) noexcept
{
    mapRowLanes<std::uint8_t, RGB8::kMax>(planes, in, out, width);
}

void HueSat::mapRow(const Planes& planes, const std::uint16_t* in, std::uint16_t* out, int width) noexcept
{
    mapRowLanes<std::uint16_t, RGB16::kMax>(planes, in, out, width);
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
    rememberContext(ctx, boost::make_shared<const Planes>(planesOf(buildTable())));
    simplePreflight(ctx);
}

} // namespace hm
