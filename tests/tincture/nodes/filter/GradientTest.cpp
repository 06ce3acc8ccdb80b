/*
 * Tests the radial Gradient in three layers. GradientLayout turns knobs and image size into a
 * centre, a length and scales; the colour table holds one colour per whole unit of distance along
 * that length; and the graph run paints pixels from the table by their distance to the centre. The
 * later layers reuse the earlier ones: drawn images are checked against a table made from the
 * layout for the same knobs. Degenerate layouts and unsupported gradient types have tests of their
 * own.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/Gradient.h"
#include "tincture/nodes/filter/GradientLayout.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace hm {
namespace {

// The knobs in user-interface units, as a stylet writes them (angle in degrees,
// the others in percent).
struct Knobs {
    std::int32_t autoAngle = ANGLE_NULL;
    double angle = 45;
    double scale = 100;
    double aspectfit = 0;
    double centerx = 50;
    double centery = 50;
};

// The knobs map percent onto fractions, so a scale of 100 becomes 1. Values beyond the limits go
// through as well: the tests rely on an aspect fit of 400 becoming 4 and on centres outside the
// image.
GradientParams paramsOf(const Knobs& k)
{
    GradientParams p;
    p.name = "grad";
    p.autoAngle = k.autoAngle;
    p.angle = defaultKnob("angle", 0, 360, 0, 360, k.angle);
    p.scale = defaultKnob("scale", 0, 3, 0, 300, k.scale);
    p.aspectfit = defaultKnob("aspectfit", 0, 1, 0, 100, k.aspectfit);
    p.centerx = defaultKnob("centerx", 0, 1, 0, 100, k.centerx);
    p.centery = defaultKnob("centery", 0, 1, 0, 100, k.centery);
    return p;
}

GradientLayout layoutOf(int w, int h, const Knobs& k) { return GradientLayout::of(paramsOf(k), {0, 0, w, h}); }

TEST(GradientLayoutTest, BorderPointAndLength)
{
    struct Case {
        int w, h;
        Knobs knobs;
        Point border;
        std::int32_t length;
    };
    // The border point is relative to the centre. For 400 x 300 at 45 degrees the ray leaves
    // through the bottom edge at (150, 150), and sqrt(45000) = 212.1 is cut to 212. An infinite
    // angle acts as 0.
    const Case cases[] = {
        {400, 300, {}, {150, 150}, 212},
        {400, 300, {LONG}, {200, 0}, 200},
        {300, 400, {LONG}, {0, 200}, 200},
        {400, 300, {SHORT}, {0, 150}, 150},
        {300, 400, {SHORT}, {150, 0}, 150},
        {400, 300, {ANGLE_NULL, 180}, {-200, 0}, 200},
        {400, 300, {ANGLE_NULL, 270}, {0, -150}, 150},
        {400, 300, {ANGLE_NULL, 90}, {0, 150}, 150},
        {400, 300, {CORNER}, {200, 149}, 249},  // the single-precision angle falls just short
        {401, 301, {CORNER}, {200, 150}, 250},
        // Negative angles and whole turns are brought into 0 .. 360 first.
        {400, 300, {ANGLE_NULL, -90}, {0, -150}, 150},
        {400, 300, {ANGLE_NULL, -315}, {150, 150}, 212},
        {400, 300, {ANGLE_NULL, 720}, {200, 0}, 200},
        {400, 300, {ANGLE_NULL, INFINITY}, {200, 0}, 200},
    };
    for (const Case& c : cases) {
        const GradientLayout g = layoutOf(c.w, c.h, c.knobs);
        EXPECT_EQ(g.border, c.border) << c.w << "x" << c.h << " angle " << c.knobs.angle << " auto " << c.knobs.autoAngle;
        EXPECT_EQ(g.length, c.length) << c.w << "x" << c.h << " angle " << c.knobs.angle;
        // The stored angle is 0 or more and below 360, also for negative and infinite input.
        EXPECT_GE(g.angle, 0);
        EXPECT_LT(g.angle, 360);
    }
    // The ray runs to the corner (200, 150), and atan(150 / 200) is 36.87 degrees.
    EXPECT_NEAR(layoutOf(400, 300, {CORNER}).angle, 36.87, 0.001);
}

TEST(GradientLayoutTest, CentreAndScales)
{
    const GradientLayout plain = layoutOf(400, 300, {});
    EXPECT_EQ(plain.centre, (Point{200, 150}));
    EXPECT_EQ(plain.xScale, 1.0f);
    EXPECT_EQ(plain.yScale, 1.0f);
    EXPECT_EQ(plain.lastPosition, 4096);
    // Scale 2, full aspect fit and a centre at 25 and 100 percent. Fitting shrinks the shorter
    // side's scale by 300 / 400, so y gets 2 * 0.75 = 1.5.
    const GradientLayout fitted = layoutOf(400, 300, {ANGLE_NULL, 45, 200, 100, 25, 100});
    EXPECT_EQ(fitted.centre, (Point{100, 300}));
    EXPECT_EQ(fitted.xScale, 2.0f);
    EXPECT_EQ(fitted.yScale, 1.5f);
    // With the image upright the width is the shorter side, so x is reduced instead.
    const GradientLayout tall = layoutOf(300, 400, {ANGLE_NULL, 45, 100, 100});
    EXPECT_EQ(tall.xScale, 0.75f);
    EXPECT_EQ(tall.yScale, 1.0f);
}

TEST(GradientLayoutTest, LayoutsThatCannotBeDrawnAsRingsHaveOneEntry)
{
    struct Case {
        int w, h;
        Knobs knobs;
        double lastPosition;  // the one entry's: the start for a tiny image, else the end
    };
    const Case cases[] = {
        {1, 1, {}, 0},
        {1, 9, {LONG}, 0},
        {0, 0, {}, 0},
        {400, 300, {ANGLE_NULL, 45, 0}, 4096},
        {400, 300, {ANGLE_NULL, 45, NAN}, 4096},
        {400, 300, {ANGLE_NULL, 45, 100, 400}, 4096},  // aspect fit 4: extent 400 - 4 * 100 = 0
    };
    for (const Case& c : cases) {
        const GradientLayout g = layoutOf(c.w, c.h, c.knobs);
        EXPECT_EQ(g.length, 0) << c.w << "x" << c.h << " scale " << c.knobs.scale;
        EXPECT_EQ(g.lastPosition, c.lastPosition) << c.w << "x" << c.h << " scale " << c.knobs.scale;
        // The single entry sits at the last position, so entry 0 takes the end colour where the
        // knobs are at fault and the start colour where the image is too small.
        EXPECT_EQ(g.position(0), c.lastPosition);
        // The scales fall back to 1, so dividing a distance by them stays possible.
        EXPECT_EQ(g.xScale, 1.0f);
        EXPECT_EQ(g.yScale, 1.0f);
    }
}

// Red rises straight from 0 to 255 over the gradient, green falls, blue stays 100.
GradientDef straightDefinition()
{
    GradientDef def;
    def.setGradient(0, Curve("0,0;4096,255", GradientDef::kXScale, GradientDef::kYScale));
    def.setGradient(1, Curve("0,255;4096,0", GradientDef::kXScale, GradientDef::kYScale));
    def.setGradient(2, Curve("0,100;4096,100", GradientDef::kXScale, GradientDef::kYScale));
    return def;
}

TEST(GradientTest, LastEntryIsTheEndColourWhateverTheLength)
{
    // 212 intervals of 4096 / 212 in single precision end just past 4096.
    const GradientLayout g = layoutOf(400, 300, {});
    // Makes sure the case really shows the rounding: if the product didn't pass 4096, the checks
    // below would prove less.
    ASSERT_GT(double(g.length) * double(4096.0f / float(g.length)), 4096.0);
    const std::vector<Pixel<RGB8>> t8 = Gradient::colorTable<RGB8>(straightDefinition(), g);
    // 212 intervals have 213 ends, so valid indexes run from 0 to g.length inclusive.
    ASSERT_EQ(t8.size(), 213u);
    EXPECT_EQ(t8.front(), (Pixel<RGB8>{0, 255, 100}));
    EXPECT_EQ(t8.back(), (Pixel<RGB8>{255, 0, 100}));
    const std::vector<Pixel<RGB16>> t16 = Gradient::colorTable<RGB16>(straightDefinition(), g);
    // Blue is level 100 on the 16-bit scale: 100 * 32768 / 255 = 12850.2.
    EXPECT_EQ(t16.front(), (Pixel<RGB16>{0, 32768, 12850}));
    EXPECT_EQ(t16.back(), (Pixel<RGB16>{32768, 0, 12850}));
}

class GradientGraphTest : public test::PixelFilterTest {
protected:
    // The source supplies the size and colour mode; its samples are never set here, as the
    // gradient's colours come from the definition.
    test::PixelBuffer draw(int w, int h, const Knobs& k, const ColorMode& cm = ColorModeRGB8(),
                           std::int32_t type = RADIAL)
    {
        GradientParams p = paramsOf(k);
        p.gradientType = type;
        p.gradientDef = straightDefinition();
        return run(boost::make_shared<Gradient>(p, source(test::PixelBuffer(w, h), cm)));
    }
};

TEST_F(GradientGraphTest, PixelsTakeTheColourAtTheirDistance)
{
    const test::PixelBuffer out = draw(400, 300, {});
    // Entry i is the colour i units from the centre (200, 150). The corner (0, 0) is 250 away,
    // beyond the length of 212, and so takes the last entry.
    const std::vector<Pixel<RGB8>> t = Gradient::colorTable<RGB8>(straightDefinition(), layoutOf(400, 300, {}));
    auto at = [&](int x, int y) { return Pixel<RGB8>{std::uint8_t(out.at(x, y)[0]), std::uint8_t(out.at(x, y)[1]),
                                                     std::uint8_t(out.at(x, y)[2])}; };
    EXPECT_EQ(at(200, 150), t[0]);
    EXPECT_EQ(at(210, 150), t[10]);  // exactly at an entry
    EXPECT_EQ(at(200, 40), t[110]);
    EXPECT_EQ(at(0, 0), t[212]);     // 250 from the centre: the end colour
    EXPECT_EQ(at(0, 0), (Pixel<RGB8>{255, 0, 100}));
    // Between two entries: e0 + trunc((e1 - e0) * frac), frac of r = 5 * sqrt(2).
    const float r = std::sqrt(50.0f);
    // The pixel (205, 155) is about 7.07 from the centre, so it lies between entries 7 and 8 with
    // a fraction of about 0.07.
    const float frac = r - 7.0f;
    EXPECT_EQ(at(205, 155)[0], t[7][0] + std::int32_t(float(t[8][0] - t[7][0]) * frac));
    // Scale 2 doubles every ring's distance.
    const test::PixelBuffer wide = draw(400, 300, {ANGLE_NULL, 45, 200});
    // At scale 2 a pixel 20 from the centre counts as 10 away, so it matches the pixel 10 away in
    // the plain drawing.
    EXPECT_EQ(wide.at(220, 150)[0], out.at(210, 150)[0]);
}

// Every pixel of an image of several tiles, at both depths, against the colour at its
// distance worked out one pixel at a time; centres off the image, and so far off that
// the distances are counted in 64 bits.
TEST_F(GradientGraphTest, EveryPixelOfSeveralTilesTakesTheColourAtItsDistance)
{
    const int w = 600, h = 530;
    // The first case squeezes the rings unevenly. The second puts the centre right of and above
    // the image. In the third, -4e8 percent of 600 is -2.4e9, which is below the 32-bit range.
    const Knobs cases[] = {{ANGLE_NULL, 30, 80, 100, 35, 60}, {ANGLE_NULL, 45, 150, 0, 130, -20},
                           {ANGLE_NULL, 45, 100, 0, -4e8, 50}};
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()})
        for (const Knobs& k : cases) {
            const test::PixelBuffer out = draw(w, h, k, cm);
            const GradientLayout g = layoutOf(w, h, k);
            // Both depths are copied into one 32-bit form, so the loop below needs no version per
            // pixel type.
            std::vector<std::array<std::uint32_t, 3>> t;
            if (cm == ColorModeRGB8()) {
                for (const Pixel<RGB8>& e : Gradient::colorTable<RGB8>(straightDefinition(), g))
                    t.push_back({e[0], e[1], e[2]});
            } else {
                for (const Pixel<RGB16>& e : Gradient::colorTable<RGB16>(straightDefinition(), g))
                    t.push_back({e[0], e[1], e[2]});
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Widening before the subtraction matters for the far centre, where x minus
                    // the centre no longer fits in 32 bits. The work then goes on in single
                    // precision, since the comparison below is exact.
                    const float dx = float(std::int64_t(x) - g.centre.x) / g.xScale;
                    const float dy = float(std::int64_t(y) - g.centre.y) / g.yScale;
                    const float r = std::sqrt(dx * dx + dy * dy);
                    // For a huge distance this stops at the largest int, which still counts as
                    // beyond the length and selects the end colour.
                    const std::int32_t idx = saturatingTrunc(r);
                    for (int c = 0; c < 3; ++c) {
                        // Testing against the length first keeps idx + 1 inside the table. The
                        // entries are turned into signed numbers before subtracting because green
                        // falls with distance, and an unsigned difference would wrap.
                        const std::uint32_t want =
                            idx >= g.length ? t[g.length][c]
                                            : t[idx][c] + saturatingTrunc(float(std::int32_t(t[idx + 1][c]) -
                                                                                std::int32_t(t[idx][c])) *
                                                                          (r - float(idx)));
                        // Stops at the first wrong sample; one image has 318000 pixels, and a
                        // shifted centre would otherwise flood the output.
                        ASSERT_EQ(out.at(x, y)[c], want) << x << "," << y << " channel " << c << " mode "
                                                         << cm.mode << " centre " << g.centre.x;
                    }
                }
        }
}

TEST_F(GradientGraphTest, DegenerateLayoutsPaintOneColour)
{
    const test::PixelBuffer tiny = draw(1, 1, {}, ColorModeRGB16());
    // One pixel has no room for a gradient, so it takes the start colour: red 0, green full scale,
    // blue 12850.
    EXPECT_EQ(std::vector<std::uint32_t>(tiny.samples), (std::vector<std::uint32_t>{0, 32768, 12850}));
    // Scale 0, or aspect fit 3 on 30 x 20 (extent 30 - 3 * 10 = 0): every pixel is infinitely far out.
    for (const Knobs& k : {Knobs{ANGLE_NULL, 45, 0}, Knobs{ANGLE_NULL, 45, 100, 300}}) {
        const test::PixelBuffer flat = draw(30, 20, k);
        for (std::size_t i = 0; i < flat.samples.size(); i += 3)
            ASSERT_EQ((std::vector<std::uint32_t>(&flat.samples[i], &flat.samples[i] + 3)),
                      (std::vector<std::uint32_t>{255, 0, 100}))
                << i;
    }
}

TEST_F(GradientGraphTest, OnlyRadialGradientsAreDrawn)
{
    for (std::int32_t type : {LINEAR, REFLECTED, DIAMOND}) {
        // The node is made without an error; the refusal comes once failureOf works with it.
        GradientParams p = paramsOf({});
        p.gradientType = type;
        const std::string failure = failureOf(boost::make_shared<Gradient>(p, source(test::PixelBuffer(4, 4), ColorModeRGB8())));
        EXPECT_NE(failure.find("params.gradientType == RADIAL TODO: implement gradient types besides RADIAL"),
                  std::string::npos)
            << failure;
    }
}

TEST_F(GradientGraphTest, Description)
{
    auto src = source(test::PixelBuffer(2, 2), ColorModeRGB8());
    // gradientType is left at its default here, which prints as RADIAL.
    GradientParams p = paramsOf({CORNER});
    p.gradientDef = straightDefinition();
    std::ostringstream expected, got;
    expected << "Gradient(\"grad\", gradientType=RADIAL, autoAngle=CORNER";
    // The list gives the order in which the knobs are printed, which differs from the order
    // paramsOf sets them. It holds pointers into p, so p has to outlive it.
    const std::pair<const char*, const Knob*> knobs[] = {
        {", centerx=", &p.centerx}, {", centery=", &p.centery}, {", angle=", &p.angle},
        {", scale=", &p.scale},     {", aspectfit=", &p.aspectfit}};
    for (const auto& [label, knob] : knobs) {
        expected << label;
        printKnob(expected, *knob);
    }
    // The three curves appear in their point text form, parted by slashes in channel order.
    expected << ", gradientdef=(0,0;4096,255 / 0,255;4096,0 / 0,100;4096,100), src=";
    src->print(expected);
    Gradient(p, src).print(got);
    EXPECT_EQ(got.str(), expected.str() + ")");
}

} // namespace
} // namespace hm
