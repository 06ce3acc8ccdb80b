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
#include "tincture/nodes/filter/RGB8.h"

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
        return fromSum<Px>(sum, offset);
    }

    // Up to three mixers made ready for mixRow8, once per tile.  Where the processor has
    // AVX-512 VBMI and the weights allow it, the sum is formed exactly in 32-bit integer
    // lanes: every weight times 2^shift is an integer below 2^30 in magnitude (shift at
    // most 15), so the sum times 2^shift is an integer that the double sum holds exactly,
    // and the quotient stays inside the saturation bounds.  Otherwise the double sum runs
    // in vector lanes.
    struct Rows8 {
        Rows8(const ChannelMixer* mixers, int outputs) noexcept;

        int outputs;
        double weight[3][3] = {};
        std::int32_t offset[3] = {};  // clamped to +-2^20: the same clamped sample
        bool exact = false;
        int shift = 0;
        // Each weight times 2^shift split as high * 2^15 + low, 0 <= low < 2^15, and the
        // rounding term 2^(14 + shift) likewise, as pairs of 16-bit words for the
        // products with (red, green) and (blue, 1): high red and green, high blue and
        // rounding, low red and green, low blue and rounding.
        std::uint32_t pairs[3][4] = {};
    };

    // mix<RGB8> over whole rows, bit for bit: output sample k of each of `width` pixels is
    // mixer k of the pixel for k < outputs (1 .. 3), and the samples past them repeat
    // output outputs - 1 (so outputs 1 writes one grey sample three times).  src and dst
    // do not overlap.
    static void mixRow8(const Rows8& mixers, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept;

private:
    // The sample of a weighted sum that already holds the rounding term:
    // saturatingTrunc(sum) / 32768 plus the offset, clamped.  Done in one step without
    // branches: sum / 32768 is exact, truncating it once equals truncating twice, and the
    // bounds are those of the saturated quotient (65535 and -65536).
    template <class Px>
    static typename Px::Sample fromSum(double sum, std::int32_t offset)
    {
        const double s = sum * (1.0 / 32768);
        const double bounded = s < -65536.0 ? -65536.0 : s > 65535.0 ? 65535.0 : s;
        const std::int32_t q = sum == sum ? static_cast<std::int32_t>(bounded) : 0;
        return clampSample<Px>(std::int64_t(q) + offset);
    }
};

} // namespace hm
