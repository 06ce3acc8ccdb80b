#pragma once
// The tile grid: cells of a tile size (w, h) anchored at pixel (0, 0), so that cell
// (col, row) covers x in [col*w, (col+1)*w) and y in [row*h, (row+1)*h).  An image's
// tile size is baseTileSize times its tile multiplier.
//
// The tiles of some bounds are the cells those bounds touch, numbered row-major from
// the first touched cell and cut at the bounds.  For bounds whose origin lies in cell
// (0, 0) - every image a graph run tiles - tile n is cell (n % perRow, n / perRow).
// Bounds that start further out, or on negative coordinates, are numbered from their
// own first cell, so that tileCount, tileRect and tiledBoundsFor always agree.
//
// Pure functions over values; safe on any thread.  Sizes that the grid cannot number
// (more tiles than a TileId can index) throw std::length_error.

#include "tincture/ColorMode.h"
#include "tincture/Point.h"
#include "tincture/Rect.h"

#include <vector>

namespace hm {

// (256, 256) for every mode.
Point baseTileSize(const ColorMode& cm) noexcept;

// `r` extended outward to whole grid cells.  An empty rectangle stays empty.
Rect alignToTiles(const Rect& r, Point tileSize);

// Number of grid cells that `bounds` touch; 0 for empty bounds.
int tileCount(const Rect& bounds, Point tileSize);

// The pixels of tile `index` (0 <= index < tileCount), cut at `bounds`.
Rect tileRect(const Rect& bounds, Point tileSize, int index);

// Indices of the tiles that cover `query`, row by row.  The query is first clamped into
// `bounds`: tiles outside the bounds do not exist, and an empty query needs none.
std::vector<int> tiledBoundsFor(const Rect& bounds, Point tileSize, const Rect& query);

} // namespace hm
