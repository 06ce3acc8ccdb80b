#pragma once
// Scale's per-run state, built once in preflight from the bounds of its output image
// and of its source's image, read by every tile task (immutable afterwards, so any
// number of workers may read it at once).
//
// Mode: 0 (same size) when both factors are 1; otherwise 1 (reduce) when the x factor,
// or, for an x factor of exactly 1, the y factor is above 1, and 2 (enlarge) in all
// other cases.  Reducing averages the box of source pixels under each output pixel,
// enlarging and same size copy the source pixel at the scaled position.
//
// Positions: output column x reads from source column roundHalfAway(x * xFactor) (the
// product in single precision) on; the span of a reduced column ends where the next
// one starts.  Two corrections keep every read inside the source and every box
// non-empty: a position past the last column is the last column, and a box that would
// hold no column (reducing in one direction while enlarging in the other) holds the
// one column at its position.  Rows likewise.

#include "tincture/Rect.h"

#include <cstdint>
#include <vector>

namespace hm {

struct ScaleContext {
    static constexpr std::int32_t kSame = 0;
    static constexpr std::int32_t kReduce = 1;
    static constexpr std::int32_t kEnlarge = 2;

    // Source columns (rows) [begin, end) that one output column (row) reads, counted from
    // the source's x0 (y0); never empty, never outside the source.
    struct Span {
        std::int32_t begin = 0;
        std::int32_t end = 0;
    };

    // Throws std::logic_error for a non-empty destination over an empty source (there
    // is nothing to resample).
    ScaleContext(const Rect& destination, const Rect& source);

    // The source pixels, in source coordinates, that the output pixels of `r` read;
    // empty for an empty r.  The identification asks for exactly these tiles.
    Rect sourceRectFor(const Rect& r) const;
    // (roundHalfAway(x0 * xFactor), ...), the plain scaled rectangle (for logs).
    Rect scaledRect(const Rect& r) const;

    std::int32_t mode = kSame;
    Rect destination;
    Rect source;
    float xFactor = 1.0f;  // source width / destination width
    float yFactor = 1.0f;  // source height / destination height
    // Indexed by output column - destination.x0 (row - destination.y0).
    std::vector<Span> columns;
    std::vector<Span> rows;
};

} // namespace hm
