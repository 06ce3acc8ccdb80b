#pragma once
// A colour as hue, chroma and luma (weights 0.30 R, 0.59 G, 0.11 B), each in single
// precision: h a fraction of a turn, c and y 0 .. 1.  A plain value; any thread.

namespace hm {

struct Hcy {
    float h = 0.0f;
    float c = 0.0f;
    float y = 0.0f;
};

} // namespace hm
