/*
 * Tests how Curve reads point text, evaluates, rebuilds after a change, prints itself and serves
 * several threads. Most tests get their curve from one helper that parses a text and sets the
 * direction, then compare it with hand-worked values or with a curve built another way. In the
 * text, semicolons part the points, the third number of a point is its midpoint in percent, and
 * the number after a colon is the smoothness, 200 standing for 1.
 */
#include "CommaLocale.h"
#include "MessageOf.h"
#include "tincture/nodes/filter/Curve.h"
#include "tincture/xml/parseNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hm {
namespace {

// Also the mirror width: a reversed curve answers x with the value at kX - x, so x = -5 reads 4101
// and gets the last knot's value.
constexpr double kX = 4096;
constexpr double kY = 255;

// Calling setReverse, even with false, builds the segments anew, so curves from this helper don't
// show what addKnot alone leaves behind.
Curve curve(const std::string& text, bool reverse = false)
{
    Curve c(text, kX, kY);
    c.setReverse(reverse);
    return c;
}

TEST(CurveTest, EvaluatesTheWorkedValues)
{
    struct Case {
        const char* text;
        bool reverse;
        double x;
        double expected;
    };
    // Smoothness 1 bends a lone segment to 3t^2 - 2t^3: at x = 1024, t is 0.25 and 0.15625 * 255 =
    // 39.84375. A midpoint belongs to the segment that ends at its knot and marks where half the
    // rise is reached: with ^25, x = 1024 gives 127.5, and x = 2048 lies a third into the rest,
    // giving 170.
    const Case cases[] = {
        {"0,0;4096,255", false, 1024, 63.75},
        {"0,0;4096,255:200", false, 1024, 39.84375},
        {"0,0;4096,255:200", false, 2048, 127.5},
        {"0,0;4096,255:200", false, 3072, 215.15625},
        {"0,0;4096,255^25", false, 1024, 127.5},
        {"0,0;4096,255^25", false, 2048, 170},
        {"0,0;2048,255;4096,0:160", false, 1024, 79.6875},
        {"0,0;2048,255;4096,0:160", false, 2048, 255},
        {"0,0;2048,255;4096,0:160", false, 3072, 79.6875},
        {"0,0;2048,128;4096,255", true, 0, 255},
        {"0,0;2048,128;4096,255", true, 2048, 128},
        {"0,0;2048,128;4096,255", true, 4096, 0},
        // Beyond the outer knots: the end knot's value, also just past 4096 by rounding.
        {"0,10;2048,100;4096,200:100", false, 4096.00006, 200},
        {"0,10;2048,100;4096,200:100", false, 1e9, 200},
        {"0,10;2048,100;4096,200:100", false, -1, 10},
        {"1024,10;4096,200", true, -5, 200},
        {"1024,10;4096,200", true, 3072.5, 10},
        // A step: at the shared x the earlier segment answers.
        {"0,0;2048,0;2048,255;4096,255", false, 2048, 0},
        {"0,0;2048,0;2048,255;4096,255", false, 2049, 255},
        {"0,0;2048,0;2048,255;4096,255", true, 2048, 0},
        {"0,0;2048,0;2048,255;4096,255", true, 2047, 255},
        {"7,42", false, 3000, 42},
        {"", false, 3000, 0},
        // Knots out of order: the first segment holding x answers (here the first,
        // a straight S-shape over twice its width).
        {"0,0;3000,255;1000,0;4096,255", false, 2000, 170},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(curve(c.text, c.reverse).evaluate(c.x), c.expected, 1e-9) << c.text << " at " << c.x;
}

std::vector<double> weights(const std::string& text)
{
    const Curve c = curve(text);
    std::vector<double> w;
    for (const CurveSegment& s : c.getSegments())
        w.push_back(s.weight);
    return w;
}

// Smoothness is 80 / 200 = 0.4. A lone segment takes it as it is, the first and last of several
// take 1.25 times it (0.5), and a middle one takes half (0.2).
TEST(CurveTest, OuterSegmentsWeighMoreThanMiddleOnes)
{
    EXPECT_EQ(weights("0,0;4096,255:80"), std::vector<double>({0.4}));
    EXPECT_EQ(weights("0,0;1000,50;3000,200;4096,255:80"), std::vector<double>({0.5, 0.2, 0.5}));
}

TEST(CurveTest, EveryChangeRebuildsTheSegments)
{
    // Adding a knot turns the former last segment into a middle one, which changes its weight, so
    // addKnot must also refresh segments that already exist.
    Curve added(0.8, kX, kY);
    for (const char* point : {"0,0", "1000,50^30", "3000,200", "4096,255^70"})
        added.addKnot(curve(point).getKnots()[0]);
    Curve rebuilt = added;
    rebuilt.setReverse(false);  // a full build from the knots
    ASSERT_EQ(added.getSegments().size(), 3u);
    // Exact equality is meant: both ways of building must give the same doubles, not merely close
    // ones.
    for (double x = 0; x <= kX; x += 64)
        EXPECT_EQ(added.evaluate(x), rebuilt.evaluate(x)) << x;

    Curve c = curve("0,0;4096,255");
    c.setSmoothness(1);
    EXPECT_DOUBLE_EQ(c.evaluate(1024), 39.84375);
    // Reversing must keep the smoothness set before it: 1024 now reads 3072, where the smooth
    // curve stands at 215.15625.
    c.setReverse(true);
    EXPECT_DOUBLE_EQ(c.evaluate(1024), 215.15625);
}

TEST(CurveTest, MidpointsAreKeptOffTheEnds)
{
    // Midpoints of 0 and -5 percent are raised to 0.01 and 100 percent is lowered to 0.99. At 0 or
    // 1 one side of the midpoint would have no width, and the sweep below looks for the infinities
    // or NaNs that could follow.
    for (const char* text : {"0,0;2048,255^0;4096,0:100", "0,0;2048,255^100;4096,0:100", "0,0;2048,255^-5;4096,0"}) {
        const Curve c = curve(text);
        const double m = c.getKnots()[1].midpoint;
        EXPECT_TRUE(m == 0.01 || m == 0.99) << text;
        for (double x = 0; x <= kX; x += 16)
            EXPECT_TRUE(std::isfinite(c.evaluate(x))) << text << " at " << x;
    }
}

TEST(CurveTest, ReadsPointText)
{
    struct Case {
        const char* text;
        std::vector<double> knots;  // x, y, midpoint per knot
        double smoothness;
    };
    // Comma and ^ are interchangeable between the numbers of a point, and a midpoint left out is
    // 0.5. Fields after the third, empty points and text after a second colon are ignored.
    // Smoothness is the number over 200, so 40 gives 0.2.
    const Case cases[] = {
        {"0,0;4096,255", {0, 0, 0.5, 4096, 255, 0.5}, 0},
        {"0,0;2048,255^25;4096,0:100", {0, 0, 0.5, 2048, 255, 0.25, 4096, 0, 0.5}, 0.5},
        {"1,2,3", {1, 2, 0.03}, 0},
        {"1^2^3", {1, 2, 0.03}, 0},
        {"1,2^3", {1, 2, 0.03}, 0},
        {"1,2,3,junk", {1, 2, 0.03}, 0},
        {"-1.5e2,+2", {-150, 2, 0.5}, 0},
        {"0,0;4096,255;", {0, 0, 0.5, 4096, 255, 0.5}, 0},
        {";0,0;;", {0, 0, 0.5}, 0},
        {"0,0:40:junk", {0, 0, 0.5}, 0.2},
        {"", {}, 0},
    };
    for (const Case& c : cases) {
        const Curve curve(c.text, kX, kY);
        std::vector<double> got;
        for (const CurveKnot& k : curve.getKnots())
            got.insert(got.end(), {k.x, k.y, k.midpoint});
        EXPECT_EQ(got, c.knots) << c.text;
        EXPECT_EQ(curve.getSmoothness(), c.smoothness) << c.text;
    }
}

TEST(CurveTest, RefusesBadPointText)
{
    // "5" has one field and so lacks a y, while "5^" has a second field that is empty and so fails
    // as a number. A bad smoothness quotes the whole curve text, other errors just the point.
    const std::pair<const char*, const char*> cases[] = {
        {"0,0;5", "curve point \"5\" needs an x and a y"},
        {"0,0;5^", "bad number \"\" in curve point \"5^\""},
        {"1,,2", "bad number \"\" in curve point \"1,,2\""},
        {"0,0;1 ,2", "bad number \"1 \" in curve point \"1 ,2\""},
        {"0,0;nan,1", "bad number \"nan\" in curve point \"nan,1\""},
        {"0,0;1,inf", "bad number \"inf\" in curve point \"1,inf\""},
        {"0,0;1e400,1", "bad number \"1e400\" in curve point \"1e400,1\""},
        {"0,0;1,1,0x10", "bad number \"0x10\" in curve point \"1,1,0x10\""},
        {"0,0;1,2:", "bad number \"\" in curve \"0,0;1,2:\""},
        {"0,0;1,2:1,5", "bad number \"1,5\" in curve \"0,0;1,2:1,5\""},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(test::messageOf([&] { Curve(text, kX, kY); }), message) << text;
    EXPECT_THROW(Curve("1,,2", kX, kY), BadNumber);
    // A scale must be finite and not zero.
    EXPECT_THROW(Curve(0, 0, kY), std::invalid_argument);
    EXPECT_THROW(Curve(0, kX, NAN), std::invalid_argument);
}

TEST(CurveTest, PrintsPointTextThatReadsBack)
{
    Curve c(0.5, kX, kY);
    c.addKnot({0, 0, 0.5});
    c.addKnot({4096, 255, 0.25});
    // Defaults are left out of the text: the first knot's midpoint of 0.5 here, and a smoothness
    // of 0 in the cases below.
    EXPECT_EQ(c.toString(), "0,0;4096,255^25:100");
    const Curve back(c.toString(), kX, kY);
    EXPECT_EQ(back.getSmoothness(), 0.5);
    EXPECT_EQ(back.getKnots()[1].midpoint, 0.25);
    EXPECT_EQ(curve("0,0.5;1024.25,255^33.3").toString(), "0,0.5;1024.25,255^33.3");
    EXPECT_EQ(curve("").toString(), "");
}

TEST(CurveTest, PointTextReadsAndPrintsTheSameUnderACommaLocale)
{
    HM_UNDER_COMMA_LOCALE();
    // The comma parts fields here, so a number printed with a decimal comma would read back as two
    // fields.
    const Curve c("0,0.5;1024.25,255^33.3:50", kX, kY);
    EXPECT_EQ(c.getKnots()[1].x, 1024.25);
    EXPECT_EQ(c.getSmoothness(), 0.25);
    EXPECT_EQ(c.toString(), "0,0.5;1024.25,255^33.3:50");
}

// Evaluation only reads the curve, so one curve serves many threads at once.
TEST(CurveTest, ManyThreadsEvaluateOneCurve)
{
    const Curve c = curve("0,0;1000,80^30;2500,200;4096,255^60:120");
    std::vector<double> expected;
    for (int x = 0; x <= 4096; ++x)
        expected.push_back(c.evaluate(x));
    // One counter per thread, so the threads write to separate ints and need no lock. The vector
    // must keep its size while they run, because each thread holds a reference to its element.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int& wrong : mismatches)
        threads.emplace_back([&c, &expected, &wrong] {
            for (int round = 0; round < 4; ++round)
                for (int x = 0; x <= 4096; ++x)
                    wrong += c.evaluate(x) != expected[x];
        });
    // Joining comes before the counters are read, otherwise that read would race with the threads.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(6, 0));
}

} // namespace
} // namespace hm
