#pragma once
// One output channel of the channel mixers (ChannelMix, GreyMixer): the weight of each
// input channel in units of 1/32768 and an offset in output sample units.  Mixing adds
// one rounding term of half a unit to the weighted sum, so the identity mixer
// (32768, 0, 0, 0) leaves every sample unchanged; the sum divides toward zero, then the
// offset is added and the result clamped to the sample range.  A plain value; any
// thread.

#include "tincture/Knob.h"
#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"

#include <cstdint>

namespace hm {

struct ChannelMixer {
    float red = 0;
    float green = 0;
    float blue = 0;
    std::int32_t offset = 0;

    // The mixer of the weight knobs and the constant knob (an 8-bit level, carried to
    // the 16-bit scale for RGB16).
    template <class Px>
    static ChannelMixer fromKnobs(const Knob& r, const Knob& g, const Knob& b, const Knob& constant)
    {
        return {knobFloat(r) * 32768.0f, knobFloat(g) * 32768.0f, knobFloat(b) * 32768.0f,
                levelForSample<Px>(numberKnobValueInt(constant))};
    }

    // The output sample for the pixel's three samples.
    template <class Px>
    typename Px::Sample mix(const typename Px::Sample* px) const
    {
        // Each product of a float weight and a sample is exact in double.
        const double sum = double(red) * px[0] + double(green) * px[1] + double(blue) * px[2] + 16384.0;
        const std::int32_t q = saturatingTrunc(sum) / 32768;
        return clampSample<Px>(std::int64_t(q) + offset);
    }
};

} // namespace hm
