#pragma once
// Hue, saturation and lightness changes by hue slices.  Preflight sums the slices into a
// table of one entry per whole degree of hue; each pixel goes through HSL, takes the
// entry of its hue (hue shift, saturation change, per-hue and master lightness) and comes
// back to RGB.  A slice's four angles rise from its lower feather to its lower bound,
// stay full to its upper bound and fall to its upper feather; a slice that closes on
// itself is a master adjustment of every hue.
//
// Knob values come from files: an angle outside 0 .. 360 is reduced into 0 .. 359 and
// a hue shift to less than a turn (keeping its sign), so no slice indexes outside the
// table or visits more than four turns; NaN saturation or lightness adds nothing.  Any
// colour mode but RGB8 and RGB16 fails the tile with "HueSat can't handle the color
// mode %d" (preflight accepts every mode: the table does not depend on it).
//
// Threads: preflight builds the table once; run on many workers at once, each reading
// the table and its source tile and writing only its own output tile.

#include "tincture/nodes/filter/ColorMath.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/HueSatParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <iosfwd>

namespace hm {

class HueSat : public SimpleFilter<HueSat, 1>, public HasSimpleNeeds {
public:
    // The summed changes of one degree of hue.
    struct Entry {
        float hueShift = 0.0f;         // in turns
        float saturation = 0.0f;       // -1 .. 1
        float lightness = 0.0f;        // factor of the per-hue lightness step
        float masterLightness = 0.0f;  // percent
    };
    using Table = std::array<Entry, 360>;
    using TablePtr = boost::shared_ptr<const Table>;

    HueSat(const HueSatParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // The table of the slices' knobs as they are now.
    Table buildTable() const;

    template <class Px>
    TablePtr rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<Table>(ctx);
    }

    template <class Px>
    void runRow(const TablePtr& table, const Row<Px>& row) const
    {
        const typename Px::Sample* src = row.src[0];
        for (int i = 0; i < row.width * 3; i += 3) {
            const Hsl in = rgbToHsl<Px>(src + i);
            const std::int32_t k = saturatingTrunc(roundHalfAway(in.h * 360.0f));
            const Entry& e = (*table)[static_cast<std::size_t>((k % 360 + 360) % 360)];
            const float s = in.s + saturationFactor(e.saturation) * in.s;
            Pixel<Px> px = hslToRgb<Px>({wrapTurn(in.h + e.hueShift), clampUnit(s), clampUnit(in.l)});
            if (e.lightness != 0.0f)
                shiftLightness<Px>(px, e.lightness);
            applyMasterLightness<Px>(px, e.masterLightness / 100.0f);
            for (int c = 0; c < 3; ++c)
                row.dst[i + c] = px[c];
        }
    }

    const HueSatParams params;

private:
    // F(σ): steeper towards 1 for a rise, σ itself for a cut.
    static float saturationFactor(float sigma) noexcept
    {
        if (sigma > 0.0f) {
            const float d = sigma - 1.01f;
            return -1.0f / d - 1.01f;
        }
        return sigma;
    }

    // v limited to 0 .. 1; NaN gives 0.
    static float clampUnit(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

    // h brought into 0 .. 1 by whole turns (1 stays 1); NaN gives 0.
    static float wrapTurn(float h) noexcept
    {
        if (!(std::fabs(h) <= 4.0f))  // far out (many slices) or NaN: skip the long walk
            h = h == h ? h - std::floor(h) : 0.0f;
        while (h > 1.0f)
            h = h - 1.0f;
        while (h < 0.0f)
            h = h + 1.0f;
        return h;
    }

    template <class Px>
    static typename Px::Sample rounded(float v) noexcept
    {
        return clampSample<Px>(saturatingTrunc(roundHalfAway(v)));
    }

    // Moves the middle and outer channels toward lighter (x > 0) or darker (x < 0) tones
    // of the same hue; a grey pixel is left alone.
    template <class Px>
    static void shiftLightness(Pixel<Px>& px, float x) noexcept
    {
        const int hi = px[0] >= px[1] && px[0] >= px[2] ? 0 : px[1] >= px[2] ? 1 : 2;
        const int o1 = hi == 0 ? 1 : 0;
        const int o2 = hi == 2 ? 1 : 2;
        const int mi = px[o1] >= px[o2] ? o1 : o2;
        const int lo = mi == o1 ? o2 : o1;
        const std::int32_t max = px[hi], mid = px[mi], min = px[lo];
        const std::int32_t range = max - min;
        if (range == 0)
            return;
        const std::int32_t avg = (max + min) / 2;
        std::int32_t v = mid - min < max - mid ? (mid - min) - avg + mid : (max - mid) - mid + avg;
        if (v < 0)
            v = 0;
        if (x < 0.0f) {
            const std::int32_t q = (mid - min) / range;
            px[hi] = rounded<Px>(float(max) - float(v + min - max) * x);
            px[mi] = rounded<Px>(float(mid) - float(q * v + min - mid) * x);
        } else if (x > 0.0f) {
            const std::int32_t q = (max - mid) / range;
            px[mi] = rounded<Px>(float(mid) + float(max - q * v - mid) * x);
            px[lo] = rounded<Px>(float(min) + float(max - v - min) * x);
        }
    }

    // Moves every channel toward white (w > 0) or black (w < 0) by the fraction w.
    template <class Px>
    static void applyMasterLightness(Pixel<Px>& px, float w) noexcept
    {
        for (auto& c : px) {
            const std::int64_t v = c;
            if (w > 0.0f) {
                const float step = w * float(Px::kMax - v);
                c = clampSample<Px>(v + saturatingTrunc(roundHalfAway(step)));
            } else if (w < 0.0f) {
                const float step = w * float(v);
                c = clampSample<Px>(v + saturatingTrunc(roundHalfAway(step)));
            }
        }
    }
};

} // namespace hm
