// The tone filters that work through curves and lookup tables.

#include "FilterBench.h"

#include "tincture/PointListVal.h"
#include "tincture/nodes/filter/Curve.h"
#include "tincture/nodes/filter/Curves.h"
#include "tincture/nodes/filter/Gradient.h"
#include "tincture/nodes/filter/GradientMap.h"
#include "tincture/nodes/filter/Levels.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace hm;
using namespace hm::bench;

// A curve knob from point text "x,y;x,y..." on the 0 .. 255 scale.
Knob curveKnob(FilterKnobs& knobs, const std::string& name, const std::string& fallback)
{
    std::vector<PointListVal::Point> points;
    // Curve does the parsing, and its knots are then copied one by one into the point list. The
    // name serves twice, as the key looked up and as the name of the knob.
    const Curve curve(knobs.text(name, fallback), 255, 255);
    for (const CurveKnot& k : curve.getKnots())
        points.emplace_back(k.x, k.y);
    return Knob(name, "", PointListVal(std::move(points)));
}

// A warm ramp from dark blue over orange to pale yellow.
GradientDef rampDefinition()
{
    GradientDef def;
    // One text per channel in the order red, green, blue, with stops at 0, 2048 and 4096. Read
    // across the three texts, the first stops give the dark blue 20,10,90, the middle ones the
    // orange 230,120,30 and the last the pale yellow 255,240,180.
    const char* channels[] = {"0,20;2048,230;4096,255:80", "0,10;2048,120;4096,240:80", "0,90;2048,30;4096,180:80"};
    for (int k = 0; k < 3; ++k)
        def.setGradient(k, Curve(channels[k], GradientDef::kXScale, GradientDef::kYScale));
    return def;
}

const RegisterFilter curves("curves", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    CurvesParams p;
    p.name = "curves";
    // Adds contrast: 64 goes to 48 and 192 to 208, a rise of 160 over 128 or 1.25 on average,
    // while both ends stay put.
    p.rgb = curveKnob(knobs, "rgb", "0,0;64,48;192,208;255,255");
    p.red = curveKnob(knobs, "red", "0,0;128,140;255,255");
    p.green = curveKnob(knobs, "green", "0,0;255,255");
    p.blue = curveKnob(knobs, "blue", "0,10;255,240");
    knobs.apply(p.amount);
    return boost::make_shared<Curves>(p, in.image);
});

const RegisterFilter levels("levels", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    // The values are positional, with the light end before the dark one in each pair. The defaults
    // stretch the input range 20 to 235 over the full 0 to 255.
    LevelsChannelDef rgb{0,
                         defaultKnob("inputlight", 0, 255, 0, 255, 235),
                         defaultKnob("inputdark", 0, 255, 0, 255, 20),
                         defaultKnob("midtone", 0.1, 10, 0.1, 10, 1.2),
                         defaultKnob("outputlight", 0, 255, 0, 255, 255),
                         defaultKnob("outputdark", 0, 255, 0, 255, 0)};
    for (Knob* k : {&rgb.inputlight, &rgb.inputdark, &rgb.midtone, &rgb.outputlight, &rgb.outputdark})
        knobs.apply(*k);
    // rgb is copied in here, so its knobs have to be applied first.
    LevelsParams p{"levels", {rgb}};
    knobs.apply(p.amount);
    return boost::make_shared<Levels>(p, in.image);
});

const RegisterFilter gradient("gradient", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    GradientParams p;
    p.name = "gradient";
    // Without an autoangle pair this is ANGLE_NULL; the angle knob below is applied in either
    // case.
    p.autoAngle = static_cast<std::int32_t>(knobs.number("autoangle", ANGLE_NULL));
    p.gradientDef = rampDefinition();
    for (Knob* k : {&p.centerx, &p.centery, &p.angle, &p.scale, &p.aspectfit})
        knobs.apply(*k);
    return boost::make_shared<Gradient>(p, in.image);
});

const RegisterFilter gradientmap("gradientmap", [](const FilterInputs& in, FilterKnobs&) -> PixelNodePtr {
    // Reads no pairs: the ramp is the one gradient uses, built anew for each node.
    return boost::make_shared<GradientMap>("gradientmap", in.image, boost::make_shared<const GradientDef>(rampDefinition()));
});

} // namespace
