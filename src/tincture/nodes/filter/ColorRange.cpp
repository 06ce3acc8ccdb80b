/*
 * Turns each pixel's distance from a reference colour into a grey mask sample. Preflight does the
 * work that is the same for the whole picture: it reads the knobs, converts the reference to Lab
 * and stores both in a context typed by the source's depth. The tile run then fetches that context
 * by the same type and passes one row at a time to maskRow, which widens the settings to float and
 * calls the vector loop. Preflight must therefore come before any tile.
 */
#include "tincture/nodes/filter/ColorRange.h"

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/ColorMath.h"
#include "tincture/nodes/filter/TargetClones.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace hm {

namespace {

// The mask of width pixels, a chunk at a time: the samples' intensities looked up, then
// the arithmetic, every step a plain operation and the branches selects, so that it runs
// in vector lanes.
template <class Px, class SrcPx>
HM_VECTOR_CLONES [[gnu::flatten]] void maskLanes(const float* __restrict linear, const Lab ref, const float t,
                                                 const float edge, const float fuzziness,
                                                 const typename SrcPx::Sample* __restrict in,
                                                 typename Px::Sample* __restrict out, int width) noexcept
{
    constexpr int kChunk = 64;
    float r[kChunk], g[kChunk], b[kChunk];
    // A 16-bit sample beyond full scale (a broken tile) reads as full; a byte is always in the table.
    const auto at = [linear](std::int32_t s) {
        // Index kMax itself is reached, so the table of a 16-bit source needs 32769 entries.
        if constexpr (SrcPx::kMax == 255)
            return linear[s];
        else
            return linear[s < SrcPx::kMax ? s : SrcPx::kMax];
    };
    for (int p0 = 0; p0 < width; p0 += kChunk) {
        // The last chunk may be short: a width of 150 runs as 64, 64 and 22 pixels.
        const int n = std::min(kChunk, width - p0);
        const typename SrcPx::Sample* src = in + 3 * p0;
        typename Px::Sample* dst = out + 3 * p0;
        for (int i = 0; i < n; ++i) {
            r[i] = at(src[3 * i]);
            g[i] = at(src[3 * i + 1]);
            b[i] = at(src[3 * i + 2]);
        }
        for (int i = 0; i < n; ++i) {
            const Lab lab = Lab::fromLinear(r[i], g[i], b[i]);
            const float dl = lab.l - ref.l, da = lab.a - ref.a, db = lab.b - ref.b;
            const float d = std::sqrt(dl * dl + da * da + db * db);
            // clampSample(saturatingTrunc(x)): NaN and x <= 0 give 0.
            const float x = float(Px::kMax) * (1.0f - (d - t) / fuzziness);
            // The ramp is computed for every pixel, even where the next selection discards it, so
            // it must be limited before the cast: converting an out-of-range float to an integer
            // is undefined. With fuzziness 0 the division gives an infinity or NaN, which ends
            // here as full or 0.
            const float limited = x > 0.0f ? (x < float(Px::kMax) ? x : float(Px::kMax)) : 0.0f;
            const std::int32_t ramp = static_cast<std::int32_t>(limited);
            // With threshold 15, fuzziness 35 and 8-bit output, distance 10 gives 255, 32.5 gives
            // 127 (127.5 truncated) and 50 gives 0. Fuzziness 0 makes edge equal t, leaving a hard
            // step.
            const std::int32_t m = t > d ? std::int32_t(Px::kMax) : edge > d ? ramp : 0;
            dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = static_cast<typename Px::Sample>(m);
        }
    }
}

} // namespace

template <class Px, class SrcPx>
void ColorRange::maskRow(const Context<SrcPx>& c, const typename SrcPx::Sample* in, typename Px::Sample* out,
                         int width) noexcept
{
    // The edge is summed in 64 bits because two large knob values could overflow 32.
    maskLanes<Px, SrcPx>(c.table.data(), c.reference, static_cast<float>(c.threshold),
                         static_cast<float>(std::int64_t(c.threshold) + c.fuzziness), static_cast<float>(c.fuzziness),
                         in, out, width);
}

// The template body is visible only in this source file, so a pair of depths that runTile uses but
// this list lacks would fail to link.
template void ColorRange::maskRow<RGB8, RGB8>(const Context<RGB8>&, const RGB8::Sample*, RGB8::Sample*, int) noexcept;
template void ColorRange::maskRow<RGB8, RGB16>(const Context<RGB16>&, const RGB16::Sample*, RGB8::Sample*,
                                               int) noexcept;
template void ColorRange::maskRow<RGB16, RGB8>(const Context<RGB8>&, const RGB8::Sample*, RGB16::Sample*,
                                               int) noexcept;
template void ColorRange::maskRow<RGB16, RGB16>(const Context<RGB16>&, const RGB16::Sample*, RGB16::Sample*,
                                                int) noexcept;

// No knob is read here. The copied record shares its knobs' values, so preflight sees what they
// hold when it runs.
ColorRange::ColorRange(const ColorRangeParams& p, ConstPixelNodePtr source)
    : SimpleFilter<ColorRange, 1>("ColorRange", {std::move(source)}), params(p)
{
}

// Knob values are not printed, so filters differing only in those can print alike.
void ColorRange::print(std::ostream& os) const
{
    os << "ColorRange(\"" << params.name << "\", color_type=" << params.colorType << ", type=" << params.outputMode;
    printSources(os);
    os << ")";
}

const ColorMode& ColorRange::colorMode(GraphRunnerContext&) const { return params.outputMode; }

void ColorRange::preflight(GraphRunnerContext& ctx) const
{
    // The dispatches nest because the reference is scaled by the output's depth, while the
    // context's type follows the source's.
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        using Px = decltype(px);
        // The reference sample values on the output scale, clamped into the decoding range.
        const auto linear = [](const Knob& k) {
            // For RGB8 output a knob of 300 becomes 255 and decodes from 1.0; for RGB16 output 255
            // is only 255/32768, almost black.
            const std::int64_t s = std::clamp<std::int64_t>(numberKnobValueInt(k), 0, Px::kMax);
            return SrgbToLinearTable<Px>::decode(unitSample<Px>(s));
        };
        const Lab reference = params.colorType == 0
                                  ? Lab::fromLinear(linear(params.red), linear(params.green), linear(params.blue))
                                  : Lab{float(numberKnobValueInt(params.l)), float(numberKnobValueInt(params.a)),
                                        float(numberKnobValueInt(params.b))};
        dispatchColorMode(requiredSource(0).colorMode(ctx), " preflight", [&](auto srcPx) {
            using SrcPx = decltype(srcPx);
            auto c = boost::make_shared<Context<SrcPx>>();
            c->reference = reference;
            c->threshold = numberKnobValueInt(params.threshval);
            c->fuzziness = numberKnobValueInt(params.fuzzy);
            // Filled first, then shared as const, since many workers read it at once.
            rememberContext(ctx, boost::shared_ptr<const Context<SrcPx>>(std::move(c)));
        });
    });
    simplePreflight(ctx);
}

} // namespace hm
