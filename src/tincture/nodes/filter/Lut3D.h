#pragma once
// Maps every pixel of its one source through a colour cube by tetrahedral interpolation
// in integer arithmetic: the cell holding the pixel is split into six tetrahedra, and
// the walk from its lowest to its highest vertex goes one axis at a time, the axis with
// the largest fraction first.  RGB8 pixels use fractions of 1/8 of a cell (halves round
// up); RGB16 pixels are interpolated natively from the 16-bit sample, with fractions of
// 1/2^18 of a cell, and the result is carried to the 16-bit scale, so a 16-bit image is
// never reduced to bytes.  A 16-bit sample above 32768 counts as 32768.
//
// The cube comes from params.lutsrc (not a graph source), shared by every node and
// clone that uses it.  Preflight fails without one ("lutProvider") and with the cube's
// own error when it does not decode.  Any colour mode but RGB8 and RGB16 fails the tile
// with "Lut3D can't handle the color mode %d".
//
// Threads: run on many workers at once, each reading the shared cube and its source tile
// and writing only its own output tile.

#include "tincture/nodes/filter/ColorCube.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/Lut3DParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace hm {

class Lut3D : public SimpleFilter<Lut3D, 1>, public HasSimpleNeeds {
public:
    Lut3D(const Lut3DParams& params, ConstPixelNodePtr source);

    // "Lut3D(\"" id "\", src=" source ", lutsrc=" provider address ")"
    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // What a row reads, built in preflight: the cube, and its vertices as words (red,
    // green, blue from the lowest byte) for kernels that gather a vertex at a time.
    struct Lanes {
        const ColorCube* cube = nullptr;
        std::vector<std::uint32_t> words;
    };
    using LanesPtr = boost::shared_ptr<const Lanes>;
    static Lanes lanesOf(const ColorCube& cube);

    template <class Px>
    LanesPtr rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<Lanes>(ctx);
    }

    template <class Px>
    static void runRow(const LanesPtr& lanes, const Row<Px>& row)
    {
        mapRow(*lanes, row.src[0], row.dst, row.width);
    }

    // width pixels through the cube, 16 at a time where the processor has the AVX-512
    // byte permutes, else one at a time; the same results either way.
    static void mapRow(const Lanes& lanes, const std::uint8_t* in, std::uint8_t* out, int width) noexcept;
    static void mapRow(const Lanes& lanes, const std::uint16_t* in, std::uint16_t* out, int width) noexcept;

    // One pixel through the cube.
    template <class Px>
    static void mapPixel(const ColorCube& cube, const typename Px::Sample* in, typename Px::Sample* out) noexcept
    {
        if constexpr (Px::kMax == 255) {
            const std::uint8_t* v0 = cube.at(in[0] >> 3, in[1] >> 3, in[2] >> 3);
            std::int32_t sums[3];
            tetrahedralSums(v0, in[0] & 7, in[1] & 7, in[2] & 7, sums);
            for (int c = 0; c < 3; ++c)
                out[c] = clampSample<Px>(v0[c] + ((sums[c] + 4) >> 3));
        } else {
            // 8-bit level x = 255 s / 32768; cell x / 8 = 255 s / 2^18, kept with 18 fraction bits.
            std::int32_t t[3];
            for (int c = 0; c < 3; ++c)
                t[c] = std::min<std::int32_t>(in[c], Px::kMax) * 255;
            const std::uint8_t* v0 = cube.at(t[0] >> 18, t[1] >> 18, t[2] >> 18);
            constexpr std::int32_t mask = (std::int32_t(1) << 18) - 1;
            std::int32_t sums[3];
            tetrahedralSums(v0, t[0] & mask, t[1] & mask, t[2] & mask, sums);
            // level (v0 + sum / 2^18) carried to 32768 / 255, rounded.
            constexpr std::int64_t denominator = std::int64_t(255) << 18;
            for (int c = 0; c < 3; ++c) {
                const std::int64_t level = (std::int64_t(v0[c]) << 18) + sums[c];
                out[c] = clampSample<Px>(floorDiv(level * Px::kMax + denominator / 2, denominator));
            }
        }
    }

    const Lut3DParams params;

private:
    // Per channel, the sum over the path's three steps of (the step's fraction) x (the
    // vertex after the step - the vertex before it), from vertex v0 of the cell.  The
    // path goes up the axes by falling fraction, ties in the order red, green, blue:
    // where two fractions are equal either order gives the same sum, so the order only
    // decides which vertices are read.  Without branches, which a photograph's pixels
    // would mispredict.  Fractions below 2^18 keep every sum within 32 bits.
    static void tetrahedralSums(const std::uint8_t* v0, std::int32_t fr, std::int32_t fg, std::int32_t fb,
                                std::int32_t sums[3]) noexcept
    {
        const bool gOverR = fg > fr, bOverR = fb > fr, bOverG = fb > fg;
        // Each axis's place on the path: 0 first, 2 last.
        const int placeR = int(gOverR) + int(bOverR);
        const int placeG = int(!gOverR) + int(bOverG);
        const int placeB = int(!bOverR) + int(!bOverG);
        const auto stepsBefore = [&](int place) {
            return (placeR < place ? ColorCube::kRedStep : 0) + (placeG < place ? ColorCube::kGreenStep : 0) +
                   (placeB < place ? ColorCube::kBlueStep : 0);
        };
        const std::uint8_t* v1 = v0 + stepsBefore(1);
        const std::uint8_t* v2 = v0 + stepsBefore(2);
        const std::uint8_t* v3 = v0 + (ColorCube::kRedStep + ColorCube::kGreenStep + ColorCube::kBlueStep);
        const std::int32_t first = std::max({fr, fg, fb});
        const std::int32_t last = std::min({fr, fg, fb});
        const std::int32_t middle = fr + fg + fb - first - last;
        for (int c = 0; c < 3; ++c)
            sums[c] = first * (v1[c] - v0[c]) + middle * (v2[c] - v1[c]) + last * (v3[c] - v2[c]);
    }
};

} // namespace hm
