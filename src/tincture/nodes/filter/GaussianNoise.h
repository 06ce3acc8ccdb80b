#pragma once
// Gaussian noise values by the Box-Muller method in pairs, all in single precision, so
// a given generator sequence always gives the same values: the first call of a pair
// draws two uniforms and uses the cosine, the second uses the sine of the same pair.
// A uniform is the generator's next 32-bit output times 2^-32, rounded to float; one
// that rounds to 1 is replaced by the next output.
//
// A plain value: every tile kernel holds its own copy, on its own stack.

#include <cmath>
#include <cstdint>

namespace hm {

class GaussianNoise {
public:
    GaussianNoise(float mean, float sigma) noexcept : mean_(mean), sigma_(sigma) {}

    template <class Rng>
    float operator()(Rng& rng) noexcept
    {
        float wave;
        if (!pending_) {
            r1_ = uniform(rng);
            const float r2 = uniform(rng);
            const float rest = 1.0f - r2;
            const float lg = std::log(rest);
            const float twice = -2.0f * lg;
            radius_ = std::sqrt(twice);
            pending_ = true;
            const float angle = r1_ * kTwoPi;
            wave = std::cos(angle);
        } else {
            pending_ = false;
            const float angle = r1_ * kTwoPi;
            wave = std::sin(angle);
        }
        const float unit = radius_ * wave;
        const float scaled = unit * sigma_;
        return scaled + mean_;
    }

private:
    static constexpr float kTwoPi = 6.2831855f;

    template <class Rng>
    static float uniform(Rng& rng) noexcept
    {
        for (;;) {
            const float u = static_cast<float>(static_cast<double>(static_cast<std::uint32_t>(rng())) * 0x1p-32);
            if (u < 1.0f)
                return u;
        }
    }

    float mean_;
    float sigma_;
    float r1_ = 0.0f;
    float radius_ = 0.0f;
    bool pending_ = false;
};

} // namespace hm
