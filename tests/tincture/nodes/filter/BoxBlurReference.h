#pragma once
// The plain whole-image box blur the blur tests compare with: for each radius (in
// sixteenths) a horizontal then a vertical window, edge pixels repeated, every window
// summed afresh from prefix sums in 64 bits, and its weighted mean rounded to the
// nearest level, halves up.

#include "tincture/nodes/filter/PixelBuffer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace hm::test {

// out[q] = the mean of v[q - V .. q + V] weighing 16 each and v[q - V - 1], v[q + V + 1]
// weighing f each (V = r / 16, f = r % 16), positions clamped into the line.
inline void boxLine(const std::vector<std::uint32_t>& v, std::vector<std::uint32_t>& out, std::int32_t r)
{
    const std::int64_t n = static_cast<std::int64_t>(v.size());
    std::vector<std::int64_t> prefix(v.size() + 1, 0);
    for (std::int64_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + v[i];
    auto sum = [&](std::int64_t a, std::int64_t b) {
        std::int64_t s = 0;
        if (a < 0) {
            s += (std::min<std::int64_t>(b, -1) - a + 1) * v[0];
            a = 0;
        }
        if (b > n - 1) {
            s += (b - std::max<std::int64_t>(a, n) + 1) * v[n - 1];
            b = n - 1;
        }
        if (a <= b)
            s += prefix[b + 1] - prefix[a];
        return s;
    };
    const std::int64_t V = r / 16, f = r % 16;
    for (std::int64_t q = 0; q < n; ++q) {
        const std::int64_t total = 16 * sum(q - V, q + V) + f * (sum(q - V - 1, q - V - 1) + sum(q + V + 1, q + V + 1));
        const std::int64_t weight = 16 * (2 * V + 1) + 2 * f;
        // floor(total / weight + 1/2)
        out[q] = static_cast<std::uint32_t>((2 * total + weight) / (2 * weight));
    }
}

inline PixelBuffer boxBlurReference(PixelBuffer b, const std::vector<std::int32_t>& radii)
{
    std::vector<std::uint32_t> in, out;
    for (std::int32_t r : radii) {
        for (int c = 0; c < 3; ++c) {
            in.resize(b.width);
            out.resize(b.width);
            for (int y = 0; y < b.height; ++y) {
                for (int x = 0; x < b.width; ++x)
                    in[x] = b.at(x, y)[c];
                boxLine(in, out, r);
                for (int x = 0; x < b.width; ++x)
                    b.at(x, y)[c] = out[x];
            }
            in.resize(b.height);
            out.resize(b.height);
            for (int x = 0; x < b.width; ++x) {
                for (int y = 0; y < b.height; ++y)
                    in[y] = b.at(x, y)[c];
                boxLine(in, out, r);
                for (int y = 0; y < b.height; ++y)
                    b.at(x, y)[c] = out[y];
            }
        }
    }
    return b;
}

} // namespace hm::test
