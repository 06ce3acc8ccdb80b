#pragma once
// A colour for every position 0 .. 4096 along a gradient: three curves, red (0),
// green (1) and blue (2), each mapping a position to a level 0 .. 255.  A default
// definition has an empty name and three curves without knots (smoothness 0, x scale
// 4096, y scale 255), which evaluate to 0.
//
// A plain value.  Curves build their segments when they change, so evaluate only
// reads: a definition shared by several filters or runs may be evaluated by any
// number of threads at once, as long as nobody calls setGradient meanwhile.

#include "tincture/nodes/filter/Curve.h"

#include <array>
#include <iosfwd>
#include <string>

namespace hm {

struct GradientDef {
    static constexpr double kXScale = 4096;
    static constexpr double kYScale = 255;
    // Carries a curve level to the RGB16 scale in single precision: 255 gives just over
    // 32768, so the full level survives truncation.
    static constexpr float kTo16Bits = 32768.0f / 255.0f;

    // Logs the channel and the curve's text, then replaces that channel's curve by a
    // copy.  A channel other than 0, 1 or 2 throws std::out_of_range.
    void setGradient(int channel, const Curve& curve);
    // The channel curve's value at position x.  A bad channel throws std::out_of_range.
    double evaluate(int channel, double x) const;

    std::string name;
    std::array<Curve, 3> curves{Curve(0, kXScale, kYScale), Curve(0, kXScale, kYScale), Curve(0, kXScale, kYScale)};
};

// "(" red " / " green " / " blue ")", each curve as its point text.
std::ostream& operator<<(std::ostream& os, const GradientDef& def);

} // namespace hm
