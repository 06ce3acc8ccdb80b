#pragma once
// Natural cubic interpolating spline through (x, y) knots.
//
// Built lazily by the first evaluate (or an explicit build): the knots are sorted,
// equal x values are moved apart by a relative step of 2^-52, and the second
// derivatives are computed with zero curvature at both ends.  Outside the knot range
// the end values are held.
//
// Threads: no locking.  Building writes the spline in place, so call build (or one
// evaluate) before several threads evaluate the same spline; once built it is
// immutable and evaluate may run on any number of threads at once.

#include <utility>
#include <vector>

namespace hm::util {

class Spline {
public:
    using Knot = std::pair<double, double>;  // (x, y)

    // Accepts any number of knots; too few, or knots that are not finite, fail on the
    // first build.
    explicit Spline(std::vector<Knot> knots);

    // Builds when needed, then returns y at x.  Throws std::runtime_error for the
    // build's failures and for an x that is not a number.
    double evaluate(double x);

    // Does nothing once built.  Throws std::runtime_error "Spline needs at least two
    // knots", or when a knot is not finite, or when equal x values cannot be separated
    // or the knots span more than the double range can hold; the spline then stays
    // unbuilt.
    void build();

    bool isBuilt() const { return built; }
    const std::vector<Knot>& getKnots() const { return knots; }
    const std::vector<double>& getSecondDerivatives() const { return secondDerivatives; }

private:
    std::vector<Knot> knots;
    bool built = false;
    std::vector<double> secondDerivatives;
};

} // namespace hm::util
