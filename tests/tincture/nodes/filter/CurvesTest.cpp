/*
 * Tests the lookup tables that the Curves filter builds from one master curve and three channel
 * curves, and the functions that merge two such tables into one. A test puts its points into
 * knobs, lets the filter's preflight run over a tiny image and reads the tables from the resulting
 * context, so no pixels need comparing. Other tests cover preflight failures and the printed
 * description.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/KnobCastFailed.h"
#include "tincture/PointListVal.h"
#include "tincture/nodes/filter/Curves.h"
#include "tincture/nodes/filter/LUTContext.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace hm {
namespace {

using Points = std::vector<PointListVal::Point>;

// Takes the points as they come, even an empty list, so that bad curves reach the preflight and
// fail there.
Knob curve(Points points) { return Knob("curve", "", PointListVal(std::move(points))); }
Knob amount(double v) { return defaultKnob("amount", -1e9, 1e9, 0, 0, v); }

const Points kIdentity{{0, 0}, {255, 255}};
const Points kNegative{{0, 255}, {255, 0}};

// The same channel points go to red, green and blue, while the first argument is the master curve
// that follows them.
CurvesParams params(Points rgb, Points channel = kIdentity, double a = 1)
{
    return {"curves", curve(std::move(rgb)), curve(channel), curve(channel), curve(channel), amount(a)};
}

class CurvesTest : public test::PixelFilterTest {
protected:
    // The context the filter's preflight builds over an image of colour mode Px.
    template <class Px>
    LUTContext<Px> tables(const CurvesParams& p)
    {
        // The pixels of this source don't matter, just its colour mode, which has to match Px.
        auto curves = boost::make_shared<Curves>(p, source(test::PixelBuffer(2, 2), Px::colorMode()));
        // Returns a copy, so the tables outlive the filter and the preflight result they came
        // from.
        return *lutContext<Px>(*preflighted(curves), *curves);
    }

    template <class Px>
    static std::vector<std::int32_t> entries(const typename LUTContext<Px>::Table& t)
    {
        // Widens the samples to 32 bits, so both depths compare against the same kind of vector
        // and 8-bit entries print as numbers, not characters.
        return {t.begin(), t.end()};
    }
};

template <class Px>
std::vector<std::int32_t> filled(std::int32_t v)
{
    return std::vector<std::int32_t>(LUTContext<Px>::kEntries, v);
}

// Entry i holds i, up to and including full scale, which for RGB16 is index 32768.
template <class Px>
std::vector<std::int32_t> identity()
{
    const auto t = LUTContext<Px>::identity();
    return {t.begin(), t.end()};
}

TEST_F(CurvesTest, IdentityCurvesAndAmountZeroLeaveTheIdentity)
{
    for (double a : {1.0, 0.3}) {
        const LUTContext<RGB8> t = tables<RGB8>(params(kIdentity, kIdentity, a));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(entries<RGB8>(t.tables[k]), identity<RGB8>()) << k << " amount " << a;
    }
    // The amount blends between the input and the result of both curves together, so at 0 the
    // channel curve has no effect either, although it is far from the identity.
    const LUTContext<RGB16> wide = tables<RGB16>(params(kNegative, {{0, 40}, {100, 255}}, 0));
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(entries<RGB16>(wide.tables[k]), identity<RGB16>()) << k;
}

TEST_F(CurvesTest, MasterCurveFollowsTheChannelCurvesByTheAmount)
{
    // The channel curves are the identity here, so the red to blue tables show the master curve
    // alone: v becomes 255 - v.
    const LUTContext<RGB8> negative = tables<RGB8>(params(kNegative));
    std::vector<std::int32_t> inverted;
    for (int v = 0; v < 256; ++v)
        inverted.push_back(255 - v);
    EXPECT_EQ(entries<RGB8>(negative.tables[0]), inverted);
    EXPECT_EQ(entries<RGB8>(negative.tables[2]), inverted);
    // v + (255 - 2v) / 2 is 127.5 for every v, rounded half away from zero.
    EXPECT_EQ(entries<RGB8>(tables<RGB8>(params(kNegative, kIdentity, 0.5)).tables[3]), filled<RGB8>(128));
    // The channel curve first (everything to 200), then the master (200 -> 55).
    EXPECT_EQ(entries<RGB8>(tables<RGB8>(params(kNegative, {{0, 200}, {255, 200}})).tables[1]), filled<RGB8>(55));
}

TEST_F(CurvesTest, TablesFollowTheSplineAndClampToTheSampleRange)
{
    // The spline passes through its points; points outside 0 .. 255 clamp.
    const LUTContext<RGB8> peak = tables<RGB8>(params({{0, 0}, {128, 255}, {255, 0}}));
    EXPECT_EQ(peak.tables[0][0], 0);
    EXPECT_EQ(peak.tables[0][128], 255);
    EXPECT_EQ(peak.tables[0][255], 0);
    EXPECT_EQ(entries<RGB8>(tables<RGB8>(params({{0, -400}, {255, -100}})).tables[0]), filled<RGB8>(0));
    // On the 16-bit scale 300 becomes about 38551, already above full scale, so the whole line
    // clamps to 32768.
    EXPECT_EQ(entries<RGB16>(tables<RGB16>(params({{0, 300}, {255, 900}})).tables[0]), filled<RGB16>(32768));
    // Beyond the points the end values hold; a straight line rounds half up.
    const LUTContext<RGB8> ramp = tables<RGB8>(params({{50, 0}, {150, 100}}));
    // The line has slope 1 and starts at x = 50, so index 100 gives 50. Index 10 holds the first
    // point's 0 and index 200 the last point's 100.
    EXPECT_EQ(ramp.tables[0][10], 0);
    EXPECT_EQ(ramp.tables[0][100], 50);
    EXPECT_EQ(ramp.tables[0][200], 100);
    // RGB16: (255, 255) becomes (32768, 32768), so the identity covers index 32768.
    EXPECT_EQ(entries<RGB16>(tables<RGB16>(params(kIdentity)).tables[0]), identity<RGB16>());
}

TEST_F(CurvesTest, BadCurvesEndThePreflight)
{
    auto src = source(test::PixelBuffer(2, 2), ColorModeRGB8());
    // Looks for fragments of the message, since the failure text may carry more around them.
    auto failure = [&](CurvesParams p) { return failureOf(boost::make_shared<Curves>(p, src)); };
    EXPECT_NE(failure(params({})).find("!points.empty()"), std::string::npos);
    EXPECT_NE(failure(params({{5, 5}})).find("Spline needs at least two knots"), std::string::npos);
    EXPECT_NE(failure(params({{0, 0}, {255, NAN}})).find("Spline knots must be finite numbers"), std::string::npos);
    CurvesParams notPoints = params(kIdentity);
    // The amount knob holds a number, so the cast to a point list must fail for the green curve.
    notPoints.green = amount(1);
    EXPECT_NE(failure(notPoints).find("knob_cast<hm::PointListVal> failed"), std::string::npos) << failure(notPoints);
}

TEST_F(CurvesTest, TablesComposeInnerFirst)
{
    std::mt19937 rng(3);
    LUTContext<RGB16>::Table t;
    // Entries stay within 0 to 32768 because composing uses them as indexes into the other table,
    // which ends at 32768.
    for (auto& e : t)
        e = static_cast<std::uint16_t>(rng() % 32769);
    const auto id = LUTContext<RGB16>::identity();
    EXPECT_EQ(composeTables16(id, t), t);
    EXPECT_EQ(composeTables16(t, id), t);
    LUTContext<RGB16>::Table top = id;
    // Changes the last entry alone, so a composition that stops one short of full scale would miss
    // the 7.
    top[32768] = 7;
    EXPECT_EQ(composeTables16(top, id)[32768], 7);

    LUTContext<RGB8>::Table inner, outer;
    for (int i = 0; i < 256; ++i) {
        inner[i] = static_cast<std::uint8_t>(255 - i);
        outer[i] = static_cast<std::uint8_t>(i / 2);
    }
    // The first argument is the outer table: the result at i is outer[inner[i]]. Index 0 goes to
    // 255 and then 127. With the arguments swapped, 255 goes to 127 and then 128.
    EXPECT_EQ(composeTables8(outer, inner)[0], 127);
    EXPECT_EQ(composeTables8(outer, inner)[255], 0);
    EXPECT_EQ(composeTables8(inner, outer)[255], 128);
}

TEST_F(CurvesTest, Description)
{
    auto src = source(test::PixelBuffer(2, 2), ColorModeRGB8());
    const CurvesParams p = params(kIdentity, {{0, 10}, {255, 245}});
    std::ostringstream expected, got;
    // The master and red curves are spelled out to pin the point format, while the other knobs and
    // the source print themselves, so this test doesn't depend on their form.
    expected << "Curves(\"curves\", amount=";
    printKnob(expected, p.amount);
    expected << ", rgb=\"curve\":[(0, 0), (255, 255)], r=\"curve\":[(0, 10), (255, 245)], g=";
    printKnob(expected, p.green);
    expected << ", b=";
    printKnob(expected, p.blue);
    expected << ", src=";
    src->print(expected);
    Curves(p, src).print(got);
    EXPECT_EQ(got.str(), expected.str() + ")");
}

} // namespace
} // namespace hm
