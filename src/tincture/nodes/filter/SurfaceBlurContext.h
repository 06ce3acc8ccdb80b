#pragma once
// The per-run state of a SurfaceBlur: its radius in pixels of the rendered image, the
// level threshold, the band height, the weighting and its table.  Built once by the
// preflight, then only read, by every tile task at once.

#include <array>
#include <cstdint>

namespace hm {

struct SurfaceBlurContext {
    // radius: negative or NaN counts as 0 (the caller clamps it to the image).  mode
    // outside 0 .. 3 counts as 0 (gaussian); a level step below 1 as 1, above 256 as 256.
    SurfaceBlurContext(float radius, std::int32_t threshold, std::int32_t levelStep, std::int32_t mode);

    // Window radius of the band kernel: the radius truncated, at least 1.
    std::int32_t windowRadius() const noexcept;
    // Pixels read around a tile: the window radius, or 0 for a zero radius.
    std::int32_t margin() const noexcept { return radius > 0 ? windowRadius() : 0; }

    float radius;
    std::int32_t threshold;
    std::int32_t numhist;  // n >= 1: rows per band
    std::int32_t mode;
    std::int32_t levelStep;
    // Weight per level difference d = level - centre, read at 255 + d.
    std::array<std::int32_t, 512> weights{};
    // The same weights where |d| is within the threshold (and 255), else 0, read at
    // kLanePad + 255 + d for d from -255 - kLanePad to 255 + kLanePad: a lane-wide read
    // may start before the threshold's first level and end past its last.
    static constexpr int kLanePad = 16;
    // Levels are weighed in aligned groups of this many: the pad covers a group's reach.
    static constexpr int kLevelGroup = 16;
    std::array<std::uint32_t, 512 + 2 * kLanePad> laneWeights{};
    // laneWeights times d, modulo 2^32, read alike.
    std::array<std::uint32_t, 512 + 2 * kLanePad> laneWeightedDifferences{};
    // The two lane tables in 16 bits, when every entry fits (narrowLanes): with window
    // counts below 2^15 too, the sums take pairwise 16-bit products, twice the lanes a step.
    bool narrowLanes = false;
    std::array<std::int16_t, 512 + 2 * kLanePad> narrowWeights{};
    std::array<std::int16_t, 512 + 2 * kLanePad> narrowWeightedDifferences{};
};

} // namespace hm
