#pragma once
// Gaussian noise drawn from a counter: value i of a stream depends only on the stream's
// seed and on i, so a row of values is drawn in vector lanes and a tile gives the same
// values on every run, in any order.  Values 2p and 2p + 1 are the cosine and the sine
// of one Box-Muller pair p, whose two 24-bit uniforms are hashes of (seed, 2p) and
// (seed, 2p + 1).  The logarithm, sine and cosine are polynomials in single precision,
// good to about 1e-7 of sigma, far finer than the whole levels the grain adds; the
// deviation reaches 5.8 sigma, as 24-bit uniforms allow.
//
// value() and truncatedValues() give the same numbers (the same single-precision steps,
// without contraction).  A plain value; any thread.

#include <bit>
#include <cstdint>

namespace hm {

class GaussianNoise {
public:
    GaussianNoise(std::uint32_t seed, float mean, float sigma) noexcept
        : seedMix_(hash(seed ^ 0x9E3779B9u)), mean_(mean), sigma_(sigma)
    {
    }

    float value(std::uint32_t i) const noexcept
    {
        const float r = radius(uniformBits(i & ~1u));
        const float t = float(uniformBits(i | 1u) >> 8) * 0x1p-24f;  // the angle in turns, 0 .. 1
        const float wave = waveTurns(t, i & 1u);
        const float unit = r * wave;
        const float scaled = unit * sigma_;
        return scaled + mean_;
    }

    // Values first .. first + n - 1 truncated toward zero and limited to +-kLimit (NaN
    // gives 0), in lanes as wide as the processor has.
    static constexpr std::int32_t kLimit = 1 << 20;
    void truncatedValues(std::uint32_t first, int n, std::int32_t* out) const noexcept;

    static std::int32_t truncated(float v) noexcept
    {
        constexpr float kMost = float(kLimit);
        const float limited = v > kMost ? kMost : v < -kMost ? -kMost : v;
        return v == v ? static_cast<std::int32_t>(limited) : 0;
    }

private:
    // A 32-bit integer hash with a low bias (every input bit moves about half the output bits).
    static std::uint32_t hash(std::uint32_t x) noexcept
    {
        x ^= x >> 16;
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 16;
        return x;
    }

    // The index hashed before the seed joins it, so that two streams never run along one
    // sequence shifted.
    std::uint32_t uniformBits(std::uint32_t i) const noexcept { return hash(hash(i) ^ seedMix_); }

    // sqrt(-2 ln u) for u = (bits >> 8) + 1 over 2^24, in (0, 1].
    static float radius(std::uint32_t bits) noexcept
    {
        const float u = float((bits >> 8) + 1u) * 0x1p-24f;
        // u = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(s), s = (m - 1) / (m + 1).
        const std::uint32_t b = std::bit_cast<std::uint32_t>(u);
        const std::uint32_t up = (b & 0x7FFFFFu) > 0x3504F3u ? 1u : 0u;  // mantissa above sqrt(2)
        const float m = std::bit_cast<float>((b & 0x7FFFFFu) | ((127u - up) << 23));
        const float e = float(std::int32_t(b >> 23) - 127 + std::int32_t(up));
        const float s = (m - 1.0f) / (m + 1.0f);
        const float s2 = s * s;
        const float series = 1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 * (1.0f / 9))));
        const float lnU = e * 0.693147182f + 2.0f * s * series;
        const float twice = -2.0f * lnU;
        return __builtin_sqrtf(twice > 0.0f ? twice : 0.0f);
    }

    // cos (odd 0) or sin (odd 1) of t turns (0 .. 1): a quarter turn q nearest t, the
    // rest r within an eighth, polynomials of 2 pi r.  The quadrant picks the polynomial
    // and the sign by bit operations, not branches, so a row of values runs in lanes.
    static float waveTurns(float t, std::uint32_t odd) noexcept
    {
        const std::int32_t q = static_cast<std::int32_t>(t * 4.0f + 0.5f);
        const float x = (t - float(q) * 0.25f) * 6.28318531f;
        const float x2 = x * x;
        const float c = 1.0f + x2 * (-1.0f / 2 + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320))));
        const float s = x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880)))));
        // sin is cos a quarter turn back; cos of quadrant k is c, -s, -c, s.
        const std::uint32_t k = (std::uint32_t(q) + 3u * odd) & 3u;
        const std::uint32_t pickS = 0u - (k & 1u);
        const std::uint32_t bits = (std::bit_cast<std::uint32_t>(s) & pickS) | (std::bit_cast<std::uint32_t>(c) & ~pickS);
        return std::bit_cast<float>(bits ^ (((k + 1u) & 2u) << 30));
    }

    std::uint32_t seedMix_;
    float mean_;
    float sigma_;
};

} // namespace hm
