/*
 * Does the arithmetic of a tile grid anchored at pixel (0, 0), turning rectangles into spans of
 * cells and cells back into rectangles. cellsOf is the common base: tileCount, tileRect and
 * tiledBoundsFor number from the span of the same bounds, which is why their indices agree. Cells
 * are computed in 64 bits and narrowed only after a check or a clamp.
 */
#include "tincture/TileGrid.h"

#include "tincture/TileId.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace hm {

namespace {

using namespace hm::logging;

// Floor division: the grid continues to the left of and above pixel (0, 0).
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division cuts toward zero, so a remainder with differing signs needs one less: -1 / 256
    // gives 0 and becomes -1, while -256 / 256 is exact and stays -1.
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

void checkTileSize(Point ts)
{
    HM_ASSERT_F(ts.x > 0 && ts.y > 0, " tile size (%d,%d)", ts.x, ts.y);
}

// The cells that non-empty `r` touches: columns [c0, c1), rows [r0, r1).
struct CellSpan {
    std::int64_t c0, r0, c1, r1;
    std::int64_t columns() const { return c1 - c0; }
    std::int64_t rows() const { return r1 - r0; }
};

CellSpan cellsOf(const Rect& r, Point ts)
{
    // The far edges round up because they are exclusive: with 256-pixel tiles, x1 = 256 ends the
    // span at column 1 and x1 = 257 at column 2.
    return {floorDiv(r.x0, ts.x), floorDiv(r.y0, ts.y), ceilDiv(r.x1, ts.x), ceilDiv(r.y1, ts.y)};
}

std::int32_t toCoordinate(std::int64_t v, const Rect& r)
{
    // Aligning outward can leave 32 bits even for a valid rectangle: x1 = 2147483647 would become
    // 2147483648 with 256-pixel tiles.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw std::length_error("tile grid: " + formatRect(r) + " cannot be aligned to tiles in 32-bit coordinates");
    return static_cast<std::int32_t>(v);
}

} // namespace

Point baseTileSize(const ColorMode&) noexcept { return {256, 256}; }

Rect alignToTiles(const Rect& r, Point ts)
{
    checkTileSize(ts);
    if (r.empty())
        return r;
    CellSpan c = cellsOf(r, ts);
    return {toCoordinate(c.c0 * ts.x, r), toCoordinate(c.r0 * ts.y, r), toCoordinate(c.c1 * ts.x, r),
            toCoordinate(c.r1 * ts.y, r)};
}

int tileCount(const Rect& bounds, Point ts)
{
    checkTileSize(ts);
    if (bounds.empty())
        return 0;
    // Columns times rows in 64 bits: the aligned area in pixels overflows 32 bits
    // already for one tile of a large multiplier.
    CellSpan c = cellsOf(bounds, ts);
    std::int64_t n = c.columns() * c.rows();
    if (n > std::int64_t(TileId::kMaxIndex) + 1)
        throw std::length_error("tile grid: " + formatRect(bounds) + " in tiles of " + formatPoint(ts) + " has " +
                                std::to_string(n) + " tiles, more than a tile identifier can number");
    return static_cast<int>(n);
}

Rect tileRect(const Rect& bounds, Point ts, int index)
{
    int n = tileCount(bounds, ts);
    HM_ASSERT_F(index >= 0 && index < n, " tile %d of %d", index, n);
    CellSpan c = cellsOf(bounds, ts);
    // With x from 300 to 900 and 256-pixel tiles, c0 = 1 and there are 3 columns, so index 4 is
    // column 2 in the second row, x from 512 to 768.
    std::int64_t col = c.c0 + index % c.columns();
    std::int64_t row = c.r0 + index / c.columns();
    // The cell lies inside the aligned bounds; clamping brings it back into 32 bits.
    auto clampX = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, bounds.x0, bounds.x1)); };
    auto clampY = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, bounds.y0, bounds.y1)); };
    return {clampX(col * ts.x), clampY(row * ts.y), clampX((col + 1) * ts.x), clampY((row + 1) * ts.y)};
}

std::vector<int> tiledBoundsFor(const Rect& bounds, Point ts, const Rect& query)
{
    tileCount(bounds, ts);  // validates the grid
    Rect q = bounds.intersect(query);
    std::vector<int> result;
    if (q.empty()) {
        HM_LOG(IMAGE_NOTICE, "tiledBoundsFor ", formatRect(query), " = nothing within ", formatRect(bounds));
        return result;
    }
    HM_LOG(IMAGE_NOTICE, "tiledBoundsFor ", formatRect(query), " = ", formatRect(alignToTiles(q, ts)));
    CellSpan all = cellsOf(bounds, ts);
    CellSpan c = cellsOf(q, ts);
    result.reserve(static_cast<std::size_t>(c.columns() * c.rows()));
    // Indices count from the first cell of `bounds`, not of the query; q lies within bounds, so
    // each stays below the count checked above and fits an int. In a grid of 3 columns from c0 =
    // 1, column 2 in the second row gives 1 * 3 + (2 - 1) = 4.
    for (std::int64_t row = c.r0; row < c.r1; ++row)
        for (std::int64_t col = c.c0; col < c.c1; ++col)
            result.push_back(static_cast<int>((row - all.r0) * all.columns() + (col - all.c0)));
    return result;
}

} // namespace hm
