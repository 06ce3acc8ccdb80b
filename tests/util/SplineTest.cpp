/*
 * Checks a natural cubic spline that is built on first use. The constructor only takes the knots;
 * build, or the first evaluate, sorts them, moves equal x apart and works out the second
 * derivatives. Bad knots therefore show up as a runtime_error from that first use, which
 * buildError turns into text to compare. Beyond either end the curve keeps the value of the
 * nearest end knot, even at infinity.
 */
#include "util/Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using hm::util::Spline;

namespace {

// 2^-52 is the gap between 1 and the next double. The expected knots below are written as
// multiples of it because they are compared exactly.
constexpr double kEps = 0x1p-52;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string buildError(std::vector<Spline::Knot> knots) {
    // The constructor stays outside the try, so knots it refused would fail the test instead of
    // passing as a build error.
    Spline s(std::move(knots));
    try {
        s.evaluate(0.5);
    } catch (const std::runtime_error& e) {
        // A failed build must not leave the spline marked as built, or a later evaluate could use
        // incomplete data.
        EXPECT_FALSE(s.isBuilt());
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(Spline, EvaluatesNaturalCubic) {
    // The third row by hand: the middle second derivative is -12 and the outer ones are 0. Halfway
    // between x = 0 and x = 0.5 the straight line gives 0.5, and the cubic term adds (0.125 - 0.5)
    // * -12 * 0.25 / 6 = 0.1875, which makes 0.6875.
    struct Case {
        std::vector<Spline::Knot> knots;
        double x, y;
    } cases[] = {
        {{{0, 0}, {1, 1}}, 0.25, 0.25},
        {{{1, 1}, {0, 0}}, 0.25, 0.25},
        {{{0, 0}, {0.5, 1}, {1, 0}}, 0.25, 0.6875},
        {{{0, 0}, {0.5, 1}, {1, 0}}, 0.5, 1},     // at a knot
        {{{0, 0}, {0.5, 1}, {1, 0}}, -3, 0},      // below the first knot
        {{{0, 0}, {0.5, 1}, {1, 0}}, 7, 0},       // above the last knot
        {{{0, 2}, {0.5, 1}, {1, 4}}, 1, 4},
        {{{0, 2}, {0.5, 1}, {1, 4}}, -kInf, 2},
        {{{0, 2}, {0.5, 1}, {1, 4}}, kInf, 4},
    };
    for (auto& c : cases) {
        Spline s(c.knots);
        EXPECT_DOUBLE_EQ(s.evaluate(c.x), c.y) << "x=" << c.x;
    }
}

TEST(Spline, SecondDerivativesAreNaturalAndReversedInputMatches) {
    Spline s({{0, 0}, {0.5, 1}, {1, 0}});
    s.build();
    ASSERT_TRUE(s.isBuilt());
    const auto& y2 = s.getSecondDerivatives();
    ASSERT_EQ(y2.size(), 3u);
    EXPECT_DOUBLE_EQ(y2[0], 0);
    // The slopes on either side are 2 and -2 and both intervals are 0.5 wide, so 2 * (0.5 + 0.5) *
    // y2 = 6 * (-2 - 2) gives -12.
    EXPECT_DOUBLE_EQ(y2[1], -12);
    EXPECT_DOUBLE_EQ(y2[2], 0);

    Spline a({{0, 0}, {0.3, 0.7}, {0.6, 0.2}, {1, 1}});
    // The same knots as in a, in another order. Once sorted, both splines go through the same
    // arithmetic, so the loop can ask for exact equality, past both ends as well.
    Spline b({{1, 1}, {0.6, 0.2}, {0, 0}, {0.3, 0.7}});
    for (double x = -0.1; x < 1.1; x += 0.05)
        EXPECT_EQ(a.evaluate(x), b.evaluate(x)) << x;
}

// The nudge grows with the size of x: at 2 it is 2 * 2^-52, which is the next double up, while at
// 0, where a relative step would vanish, it is 2^-52. Knots of equal x are ordered by y first, so
// {2, 5} is the one that moves and {2, 3} stays.
TEST(Spline, SeparatesEqualX) {
    struct Case {
        std::vector<Spline::Knot> knots;
        std::vector<Spline::Knot> built;
    } cases[] = {
        {{{0, 0}, {0, 1}, {1, 1}}, {{0, 0}, {kEps, 1}, {1, 1}}},
        {{{2, 5}, {2, 3}}, {{2, 3}, {2 + 2 * kEps, 5}}},
        // Negative x moves down, so the nudged knot sorts before its twin.
        {{{-1, 5}, {-1, 3}}, {{-1 - kEps, 5}, {-1, 3}}},
        // 3 + 3 * 2^-52 rounds to 3 + 4 * 2^-52; the nudged knot sorts after its twin.
        {{{3, 0}, {3, 1}, {3, 2}}, {{3, 0}, {3 + 4 * kEps, 2}, {3 + 8 * kEps, 1}}},
    };
    for (auto& c : cases) {
        Spline s(c.knots);
        s.build();
        EXPECT_EQ(s.getKnots(), c.built);
    }
    Spline s({{0, 0}, {0, 1}, {1, 1}});
    EXPECT_EQ(s.evaluate(kEps), 1);
}

TEST(Spline, SeparatesEqualXAtTheEdgesOfTheDoubleRange) {
    const double tiny = std::numeric_limits<double>::denorm_min();  // tiny * 2^-52 == 0
    const double huge = 1e308;
    const double max = std::numeric_limits<double>::max();
    // The three knots are identical, so only moving them can make x strictly increasing. The moved
    // values must also stay finite near the top of the range.
    for (double x : {tiny, -tiny, 4 * tiny, huge, -huge}) {
        Spline s({{x, 1}, {x, 1}, {x, 1}});
        s.build();
        const auto& k = s.getKnots();
        EXPECT_LT(k[0].first, k[1].first) << x;
        EXPECT_LT(k[1].first, k[2].first) << x;
        for (auto& kn : k)
            EXPECT_TRUE(std::isfinite(kn.first));
    }
    // Steps that small make the slopes overflow: an error, not a curve of NaN.
    EXPECT_EQ(buildError({{tiny, 0}, {tiny, 1}, {1, 1}}), "Spline curvature exceeds the double range");
    // Nothing lies above the largest double: a clear error, not an endless loop.
    EXPECT_EQ(buildError({{max, 0}, {max, 1}}), std::string("Spline cannot separate knots of equal x ") +
                                                    std::to_string(max));
}

TEST(Spline, BadKnotsFailOnFirstBuild) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string fewer = "Spline needs at least two knots";
    const std::string finite = "Spline knots must be finite numbers";
    EXPECT_EQ(buildError({}), fewer);
    EXPECT_EQ(buildError({{0.5, 1}}), fewer);
    EXPECT_EQ(buildError({{0, 0}, {nan, 1}}), finite);
    EXPECT_EQ(buildError({{0, 0}, {1, nan}}), finite);
    EXPECT_EQ(buildError({{0, 0}, {kInf, 1}}), finite);
    EXPECT_EQ(buildError({{-kInf, 0}, {1, -kInf}}), finite);
    // Each x is finite, but the width 1e308 - (-1e308) = 2e308 is above the largest double, about
    // 1.8e308.
    EXPECT_EQ(buildError({{-1e308, 0}, {0, 1}, {1e308, 0}}), "Spline knots span too wide a range");
}

TEST(Spline, NaNArgumentIsAnError) {
    Spline s({{0, 0}, {1, 1}});
    // NaN compares false with every number, so checks against the first and last knot would not
    // catch it.
    EXPECT_THROW(s.evaluate(std::numeric_limits<double>::quiet_NaN()), std::runtime_error);
    // The refused argument does no harm to the spline, which still answers the next call.
    EXPECT_DOUBLE_EQ(s.evaluate(0.5), 0.5);
}
