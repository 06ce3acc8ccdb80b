#pragma once
// A curve mapping an input value to an output value through a chain of S-shaped
// segments laid between knots: one smoothness for the whole chain, one midpoint per
// knot.  Smoothness 0 with midpoints 0.5 is the plain polyline.  Gradients hold three
// (x scale 4096, y scale 255).
//
// Point text: knots separated by ";", each "x,y" or "x,y,m" ("^" may replace either
// comma; m is the midpoint in percent), then optionally ":" and the smoothness times 200:
// "0,0;2048,255^25;4096,0:100" has three knots, the middle one with midpoint 0.25, and
// smoothness 0.5.  Empty knot pieces (a trailing ";") are skipped; a fourth number in
// a knot and pieces after a second ":" are ignored.
//
// Knots keep the order they were added in (never sorted).  A curve with two knots
// gives its only segment the smoothness as weight; with more, the first and last
// segments get 1.25 x smoothness and are S-shapes over twice their width, the others
// 0.5 x smoothness.  Reversed, the curve is mirrored left to right (y is not).
//
// A plain value.  The segments are rebuilt by every change, so evaluate only reads.
// Threads: changes on one thread; evaluate and toString on any number at once while
// nobody changes the curve.

#include "tincture/nodes/filter/CurveKnot.h"
#include "tincture/nodes/filter/CurveSegment.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace hm {

class Curve {
public:
    // No knots, not reversed.  Scales that are not positive and finite throw
    // std::invalid_argument.
    Curve(double smoothness, double xScale, double yScale);
    // Smoothness 0 unless the text gives one.  A number that is not one finite decimal
    // throws BadNumber; a knot with fewer than two numbers throws std::invalid_argument
    // "curve point \"<piece>\" needs an x and a y".
    Curve(const std::string& text, double xScale, double yScale);

    // Appends the knot, its midpoint clamped into [0.01, 0.99] (0 or 1 would make one
    // half of the S-shape infinitely steep).
    void addKnot(CurveKnot knot);
    void setSmoothness(double value);
    void setReverse(bool flag);

    // The output for input x, both in the caller's units.  At or beyond the curve's
    // outer knots: the value of the knot at that end.  Otherwise the first segment (in
    // knot order) whose range holds x answers.  No knots: 0.  NaN gives NaN.
    double evaluate(double x) const;

    // The point text: "x,y" per knot joined by ";", "^" and the midpoint in percent
    // when it is not 0.5, ":" and smoothness x 200 when it is not 0; numbers in general
    // notation with six significant digits, in no locale.
    std::string toString() const;

    const std::vector<CurveKnot>& getKnots() const { return knots; }
    const std::vector<CurveSegment>& getSegments() const { return segments; }
    double getSmoothness() const { return smoothness; }
    bool isReversed() const { return reverse; }
    double getXScale() const { return xScale; }
    double getYScale() const { return yScale; }

private:
    CurveSegment makeSegment(std::size_t i) const;  // between knots i - 1 and i
    void build();

    double smoothness;
    bool reverse = false;
    double xScale;
    double yScale;
    std::vector<CurveKnot> knots;
    std::vector<CurveSegment> segments;
    // Every segment's range runs upwards (the knots' x never fall), so evaluate may
    // search them by bisection.
    bool ordered = true;
};

// Writes toString().
std::ostream& operator<<(std::ostream& os, const Curve& curve);

} // namespace hm
