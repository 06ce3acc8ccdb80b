// The per-pixel colour filters.  Settings that are not knobs come as pairs too: blend's
// mode=NAME (a blend mode's name, NORMAL by default) and masked=1; channelmix's
// red_red=..., red_green=... (output channel, input channel, in percent); huesat's
// slice=featherLow,low,high,featherHigh and hue=, saturation=, lightness= of that slice.

#include "FilterBench.h"

#include "tincture/nodes/filter/Blend.h"
#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/nodes/filter/ChannelMix.h"
#include "tincture/nodes/filter/ColorRange.h"
#include "tincture/nodes/filter/GreyMixer.h"
#include "tincture/nodes/filter/GreyThroughLab.h"
#include "tincture/nodes/filter/HueSat.h"
#include "tincture/nodes/filter/Invert.h"
#include "tincture/nodes/filter/PhotoFilter.h"
#include "tincture/nodes/filter/SolidColor.h"
#include "tincture/xml/parseNumber.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace {

using namespace hm;
using namespace hm::bench;

// The value counts on the second pair, 0 to 100, and not on the first, 0 to 1: callers pass
// percentages such as 90 or 59.
Knob numberKnob(const std::string& name, double value) { return defaultKnob(name, 0, 1, 0, 100, value); }

// Tries the mode numbers from 0 up and returns the first whose name equals the text exactly,
// letter case included. An unknown name throws, so a mistyped mode= does not run as some other
// blend.
std::int32_t blendModeNamed(const std::string& name)
{
    for (std::int32_t m = 0; m < kBlendModeCount; ++m)
        if (name == blendModeName(m))
            return m;
    throw std::runtime_error("no blend mode " + name);
}

const RegisterFilter blend("blend", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    BlendParams p;
    p.name = "blend";
    p.mode = blendModeNamed(knobs.text("mode", "NORMAL"));
    p.amount = defaultKnob("amount", 0, 1, 0, 100, 50);
    knobs.apply(p.amount);
    const bool masked = knobs.number("masked", 0) != 0;
    // in.mask() is evaluated only when masked is non-zero; otherwise Blend gets a null pointer for
    // its mask. in.second() is asked for in either case.
    return boost::make_shared<Blend>(p, in.image, in.second(), masked ? in.mask() : ConstPixelNodePtr());
});

const RegisterFilter invert("invert", [](const FilterInputs& in, FilterKnobs&) -> PixelNodePtr {
    return boost::make_shared<Invert>("invert", in.image);
});

const RegisterFilter solidColor("solidcolor", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    SolidColorParams p;
    p.name = "solidcolor";
    // Pointers, so that apply works on the knobs inside p and not on copies.
    for (Knob* k : {&p.red, &p.green, &p.blue})
        knobs.apply(*k);
    return boost::make_shared<SolidColor>(p, in.image);
});

const RegisterFilter channelMix("channelmix", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    ChannelMixParams p;
    p.name = "channelmix";
    const char* names[] = {"red", "green", "blue"};
    for (int out = 0; out < 3; ++out) {
        MixerChannelDef d;
        d.mode = out;
        Knob* inputs[] = {&d.red, &d.green, &d.blue};
        for (int c = 0; c < 3; ++c) {
            // Output first, input second: out 0 and c 1 give red_green, which falls back to 5,
            // while red_red falls back to 90. The defaults of each output add up to 90 + 5 + 5 =
            // 100 percent.
            const std::string key = std::string(names[out]) + "_" + names[c];
            *inputs[c] = numberKnob(key, knobs.number(key, out == c ? 90 : 5));
        }
        // Copies d, so its knobs have to be filled in before this point.
        p.channels.push_back(d);
    }
    return boost::make_shared<ChannelMix>(p, in.image);
});

const RegisterFilter greyMixer("greymixer", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    GreyMixerParams p;
    p.name = "greymixer";
    // The default weights add up to 30 + 59 + 11 = 100; constant keeps the default of
    // GreyMixerParams.
    p.red = numberKnob("red", 30);
    p.green = numberKnob("green", 59);
    p.blue = numberKnob("blue", 11);
    for (Knob* k : {&p.red, &p.green, &p.blue, &p.constant})
        knobs.apply(*k);
    return boost::make_shared<GreyMixer>(p, in.image);
});

const RegisterFilter photoFilter("photofilter", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    PhotoFilterParams p;
    p.name = "photofilter";
    // Red keeps the default PhotoFilterParams gives it. The other three are replaced before the
    // loop, since replacing a knob later would undo its apply.
    p.green = defaultKnob("green", 0, 255, 0, 255, 160);
    p.blue = defaultKnob("blue", 0, 255, 0, 255, 60);
    p.amount = numberKnob("amount", 40);
    for (Knob* k : {&p.red, &p.green, &p.blue, &p.amount})
        knobs.apply(*k);
    return boost::make_shared<PhotoFilter>(p, in.image);
});

const RegisterFilter hueSat("huesat", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    HueSatParams p;
    p.name = "huesat";
    double bounds[4] = {15, 45, 75, 105};
    const std::string slice = knobs.text("slice", "");
    if (!slice.empty()) {
        std::size_t from = 0;
        for (int i = 0; i < 4; ++i) {
            // The first three angles end at a comma, the fourth at the end of the text. For
            // 10,20,30,40 the first comma is at 2, the piece is 10 and from moves to 3. Too few
            // commas throw, while a surplus one stays in the last piece and goes to parseNumber
            // with it.
            const std::size_t comma = i < 3 ? slice.find(',', from) : slice.size();
            if (comma == std::string::npos)
                throw std::runtime_error("slice wants four angles: featherLow,low,high,featherHigh");
            bounds[i] = parseNumber(slice.substr(from, comma - from), "slice");
            from = comma + 1;
        }
    }
    SliceDef s;
    Knob* angles[] = {&s.featherLow, &s.sliceLow, &s.sliceHigh, &s.featherHigh};
    // The name is read before the assignment replaces the knob, so each angle keeps the name
    // SliceDef gave it.
    for (int i = 0; i < 4; ++i)
        *angles[i] = defaultKnob(angles[i]->name, 0, 360, 0, 360, bounds[i]);
    // These three pairs are read with number() and not with apply. The defaults count on the
    // second range: saturation 30 lies in -100 to 100, not in -1 to 1.
    s.hue = defaultKnob("hue", -180, 180, -180, 180, knobs.number("hue", 20));
    s.saturation = defaultKnob("saturation", -1, 1, -100, 100, knobs.number("saturation", 30));
    s.lightness = defaultKnob("lightness", -1, 1, -100, 100, knobs.number("lightness", 10));
    p.slices.push_back(s);
    knobs.apply(p.amount);
    return boost::make_shared<HueSat>(p, in.image);
});

const RegisterFilter greyThroughLab("greythroughlab", [](const FilterInputs& in, FilterKnobs&) -> PixelNodePtr {
    return boost::make_shared<GreyThroughLab>("greythroughlab", in.image);
});

const RegisterFilter colorRange("colorrange", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    ColorRangeParams p;
    p.name = "colorrange";
    p.colorType = std::int32_t(knobs.number("colortype", 0));
    // All eight knobs are applied whatever colortype is.
    for (Knob* k : {&p.red, &p.green, &p.blue, &p.l, &p.a, &p.b, &p.threshval, &p.fuzzy})
        knobs.apply(*k);
    return boost::make_shared<ColorRange>(p, in.image);
});

} // namespace
