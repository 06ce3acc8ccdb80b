#pragma once
// Where a radial gradient lies on an image: its angle, the point where a ray from the
// image centre at that angle leaves the image, the number of table intervals (the
// distance to that point), the pixels per interval along x and y, and the centre.
//
// Knob values come from files, so every input gives a defined layout: the angle is
// brought into 0 .. 360 (a non-finite one becomes 0), the border point stays on the
// image's half-size rectangle, and a layout that could not be drawn as rings (an image
// smaller than 2 x 2, a scale or an extent of 0, a non-finite scale) gets length 0 and
// unit scales, so its table is a single entry: the gradient's start for a tiny image,
// its end otherwise (every pixel lies infinitely far out).  A plain value; any thread.

#include "tincture/Point.h"
#include "tincture/Rect.h"

#include <cstdint>

namespace hm {

struct GradientParams;

struct GradientLayout {
    // The layout of the record's knobs (as they are now) over an image of `bounds`.
    static GradientLayout of(const GradientParams& params, const Rect& bounds);

    // The gradient position of table entry i (0 .. length): i * (4096 / length) in
    // single precision, the last entry exactly at lastPosition.
    double position(std::int32_t i) const noexcept;

    double angle = 0;             // degrees, 0 .. 360
    Point border;                 // from the image centre
    std::int32_t length = 0;      // table intervals; the table has length + 1 entries
    float xScale = 1;             // pixels per interval along x
    float yScale = 1;             // and along y
    // Image coordinates: width and height times the centre knobs, with the bounds'
    // origin not added (an image at the origin, as every source image is, is unaffected).
    Point centre;
    double lastPosition = 4096;   // of the last table entry
};

} // namespace hm
