/*
 * Turns a pixel radius into a depth-to-box table, then derives the read distances and the divisors
 * from the table's last entry, its largest, so the table must be filled first.
 */
#include "tincture/nodes/filter/VariableBlurContext.h"

#include "tincture/nodes/filter/FilterMath.h"

#include <algorithm>

namespace hm {

VariableBlurContext::VariableBlurContext(std::int32_t p, std::int32_t fullScale)
    : radius(float(std::max(p, 0))), radiusTable(static_cast<std::size_t>(fullScale) + 1, 0),
      passes(p <= 0 ? 0 : p == 1 ? 1 : 2)
{
    if (p > 0) {
        const float half = float(double(p) * 0.5);
        const float scale = float(double(fullScale) / half);
        for (std::int32_t d = 0; d <= fullScale; ++d)
            radiusTable[d] = std::max(0, saturatingTrunc(16.0 * d / double(scale)));
    }
    // Rounds sixteenths up to whole pixels: p = 3 at full scale 255 gives scale 170 and a last
    // entry of 24, hence reach 2 and margin 4.
    reach = (radiusTable.back() + 15) / 16;
    margin = passes * reach;
    const std::int64_t box = radiusTable.back();
    if (std::int64_t(fullScale) * (2 * box + 16) + box + 8 < ExactDivisor::kLimit)
        for (std::int64_t r = 0; r <= box; ++r)
            divisors.emplace_back(static_cast<std::uint32_t>(2 * r + 16));
}

} // namespace hm
