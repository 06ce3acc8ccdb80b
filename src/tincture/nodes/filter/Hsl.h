#pragma once
// A colour as hue, saturation and lightness, each in single precision: h a fraction of
// a turn (0 up to, not including, 1), s and l 0 .. 1.  A plain value; any thread.

namespace hm {

struct Hsl {
    float h = 0.0f;
    float s = 0.0f;
    float l = 0.0f;
};

} // namespace hm
