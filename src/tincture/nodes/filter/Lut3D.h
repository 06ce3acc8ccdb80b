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

#include <algorithm>
#include <cstdint>
#include <iosfwd>

namespace hm {

class Lut3D : public SimpleFilter<Lut3D, 1>, public HasSimpleNeeds {
public:
    Lut3D(const Lut3DParams& params, ConstPixelNodePtr source);

    // "Lut3D(\"" id "\", src=" source ", lutsrc=" provider address ")"
    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    template <class Px>
    const ColorCube* rowState(GraphRunnerContext& ctx) const
    {
        return &params.lutsrc->table(ctx);
    }

    template <class Px>
    static void runRow(const ColorCube* cube, const Row<Px>& row)
    {
        const typename Px::Sample* s = row.src[0];
        for (int i = 0; i < row.width * 3; i += 3)
            mapPixel<Px>(*cube, s + i, row.dst + i);
    }

    // One pixel through the cube.
    template <class Px>
    static void mapPixel(const ColorCube& cube, const typename Px::Sample* in, typename Px::Sample* out) noexcept
    {
        if constexpr (Px::kMax == 255) {
            const std::uint8_t* v0 = cube.at(in[0] >> 3, in[1] >> 3, in[2] >> 3);
            std::int64_t sums[3];
            tetrahedralSums(v0, in[0] & 7, in[1] & 7, in[2] & 7, sums);
            for (int c = 0; c < 3; ++c)
                out[c] = clampSample<Px>(v0[c] + ((sums[c] + 4) >> 3));
        } else {
            // 8-bit level x = 255 s / 32768; cell x / 8 = 255 s / 2^18, kept with 18 fraction bits.
            std::int64_t t[3];
            for (int c = 0; c < 3; ++c)
                t[c] = std::int64_t(std::min<int>(in[c], Px::kMax)) * 255;
            const std::uint8_t* v0 = cube.at(int(t[0] >> 18), int(t[1] >> 18), int(t[2] >> 18));
            constexpr std::int64_t mask = (std::int64_t(1) << 18) - 1;
            std::int64_t sums[3];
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
    struct Step {
        std::ptrdiff_t offset;
        std::int64_t fraction;
    };

    // Per channel, the sum over the path's three steps of (the step's fraction) x (the
    // vertex after the step - the vertex before it), from vertex v0 of the cell.
    static void tetrahedralSums(const std::uint8_t* v0, std::int64_t fr, std::int64_t fg, std::int64_t fb,
                                std::int64_t sums[3]) noexcept
    {
        const Step r{ColorCube::kRedStep, fr}, g{ColorCube::kGreenStep, fg}, b{ColorCube::kBlueStep, fb};
        Step a, m, z;  // first, middle and last step of the path
        if (fr >= fg && fg >= fb)
            a = r, m = g, z = b;
        else if (fb >= fr && fr >= fg)
            a = b, m = r, z = g;
        else if (fr > fb && fb > fg)
            a = r, m = b, z = g;
        else if (fg > fr && fr > fb)
            a = g, m = r, z = b;
        else if (fg >= fb && fb >= fr)
            a = g, m = b, z = r;
        else
            a = b, m = g, z = r;
        const std::uint8_t* v1 = v0 + a.offset;
        const std::uint8_t* v2 = v1 + m.offset;
        const std::uint8_t* v3 = v2 + z.offset;
        for (int c = 0; c < 3; ++c)
            sums[c] = a.fraction * (v1[c] - v0[c]) + m.fraction * (v2[c] - v1[c]) + z.fraction * (v3[c] - v2[c]);
    }
};

} // namespace hm
