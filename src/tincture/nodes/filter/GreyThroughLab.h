#pragma once
// A grey image whose level is the CIE 1976 lightness L* of each pixel (sRGB, D65):
// L * 2.55 (RGB8, looked up by luminance: LightnessLevels8) or L * 327.68 (RGB16),
// truncated, in all three samples.  Preflight builds the sRGB decoding table of the
// source's depth; any colour mode but RGB8 and RGB16 fails there with "GreyThroughLab
// preflight can't handle the color mode %d" and in run with "GreyThroughLab can't
// handle the color mode %d".  Its only parameter is its name.
//
// Threads: preflight builds the table once; run on many workers at once, each reading
// the table and its source tile and writing only its own output tile.

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/Lab.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/SrgbToLinearTable.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>

namespace hm {

class GreyThroughLab : public SimpleFilter<GreyThroughLab, 1>, public HasSimpleNeeds {
public:
    GreyThroughLab(std::string name, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;
    std::string dotShape() const override { return "hexagon"; }
    void preflight(GraphRunnerContext& ctx) const override;

    template <class Px>
    boost::shared_ptr<const SrgbToLinearTable<Px>> rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<SrgbToLinearTable<Px>>(ctx);
    }

    template <class Px>
    void runRow(const boost::shared_ptr<const SrgbToLinearTable<Px>>& table, const Row<Px>& row) const
    {
        if constexpr (std::is_same_v<Px, RGB8>) {
            greyRow8(table->data(), row.src[0], row.dst, row.width);
        } else {
            const SrgbToLinearTable<Px>& t = *table;
            const typename Px::Sample* src = row.src[0];
            for (int i = 0; i < row.width * 3; i += 3) {
                const float y = 0.2126729f * t[src[i]] + 0.7151522f * t[src[i + 1]] + 0.072175f * t[src[i + 2]];
                const float l = 116.0f * Lab::phi(y) - 16.0f;
                row.dst[i] = row.dst[i + 1] = row.dst[i + 2] = clampSample<Px>(saturatingTrunc(double(l) * 327.68));
            }
        }
    }

    // The 8-bit row: the luminance as above, its level looked up (LightnessLevels8).
    static void greyRow8(const float* linear, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept;

    const std::string name;
};

} // namespace hm
