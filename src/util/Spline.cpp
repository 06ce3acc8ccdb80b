#include "util/Spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace hm::util {

namespace {

constexpr double kStep = 0x1p-52;

// The next x for a knot whose x equals its left neighbour's: a relative step away
// from zero (0 becomes 2^-52).  Where the relative step is lost to rounding
// (subnormal x) the next double away from zero is taken, so every nudge moves the
// value strictly away from zero; as the doubles are finite, the separation passes
// end.  At the end of the double range there is nowhere to go.
double nudged(double x) {
    if (x == 0)
        return kStep;
    double n = x + x * kStep;
    if (n == x)
        n = std::nextafter(x, x > 0 ? std::numeric_limits<double>::infinity()
                                    : -std::numeric_limits<double>::infinity());
    if (!std::isfinite(n))
        throw std::runtime_error("Spline cannot separate knots of equal x " + std::to_string(x));
    return n;
}

} // namespace

Spline::Spline(std::vector<Knot> k) : knots(std::move(k)) {}

void Spline::build() {
    if (built)
        return;
    const std::size_t n = knots.size();
    if (n < 2)
        throw std::runtime_error("Spline needs at least two knots");
    for (const Knot& k : knots)
        if (!std::isfinite(k.first) || !std::isfinite(k.second))
            throw std::runtime_error("Spline knots must be finite numbers");

    for (bool changed = true; changed;) {
        changed = false;
        std::sort(knots.begin(), knots.end());
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (knots[i + 1].first == knots[i].first) {
                knots[i + 1].first = nudged(knots[i + 1].first);
                changed = true;
            }
        }
    }

    // Knots spread over most of the double range overflow the differences below.
    if (!std::isfinite(knots.back().first - knots.front().first))
        throw std::runtime_error("Spline knots span too wide a range");

    std::vector<double> u(n, 0.0);
    std::vector<double> y2(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double x0 = knots[i - 1].first, x1 = knots[i].first, x2 = knots[i + 1].first;
        const double y0 = knots[i - 1].second, y1 = knots[i].second, yn = knots[i + 1].second;
        const double sig = (x1 - x0) / (x2 - x0);
        const double p = sig * y2[i - 1] + 2;
        y2[i] = (sig - 1) / p;
        u[i] = (yn - y1) / (x2 - x1) - (y1 - y0) / (x1 - x0);
        u[i] = (6 * u[i] / (x2 - x0) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0;
    for (std::size_t k = n - 1; k-- > 0;)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    for (double d : y2)
        if (!std::isfinite(d))
            throw std::runtime_error("Spline curvature exceeds the double range");

    secondDerivatives = std::move(y2);
    built = true;
}

double Spline::evaluate(double x) {
    build();
    if (std::isnan(x))
        throw std::runtime_error("Spline::evaluate needs a number, not NaN");
    const std::size_t n = knots.size();
    if (x <= knots.front().first)
        return knots.front().second;
    if (x >= knots.back().first)
        return knots.back().second;
    std::size_t i = 0;
    while (i + 2 < n && !(knots[i].first <= x && x <= knots[i + 1].first))
        ++i;
    const double xl = knots[i].first, xh = knots[i + 1].first;
    const double h = xh - xl;
    const double a = (xh - x) / h;
    const double b = (x - xl) / h;
    return a * knots[i].second + b * knots[i + 1].second +
           ((a * a * a - a) * secondDerivatives[i] + (b * b * b - b) * secondDerivatives[i + 1]) * h * h / 6;
}

} // namespace hm::util
