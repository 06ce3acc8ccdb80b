// The blur-based neighbourhood filters.  highpass and unsharpmask take the image and its
// blur (radius= and bluriters= as for blur); variableblur takes the mask as depth map.

#include "FilterBench.h"

#include "tincture/nodes/filter/Blur.h"
#include "tincture/nodes/filter/HighPass.h"
#include "tincture/nodes/filter/RadialBlur.h"
#include "tincture/nodes/filter/Threshold.h"
#include "tincture/nodes/filter/UnsharpMask.h"
#include "tincture/nodes/filter/VariableBlur.h"

#include <boost/make_shared.hpp>

namespace {

using namespace hm;
using namespace hm::bench;

// Serves the blur filter and also makes the blurred input of highpass and unsharpmask. Those two
// pass their own knobs on, so the type, radius and bluriters given to either of them shape this
// Blur. The node is named "blur" in all three cases.
PixelNodePtr blurOf(const FilterInputs& in, FilterKnobs& knobs)
{
    BlurParams p{"blur"};
    p.radiusType = static_cast<std::int32_t>(knobs.number("type", 0));
    knobs.apply(p.radius);
    knobs.apply(p.bluriters);
    return boost::make_shared<Blur>(p, in.image);
}

const RegisterFilter blur("blur", blurOf);

const RegisterFilter highpass("highpass", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    HighPassParams p{"highpass"};
    knobs.apply(p.brightness);
    // The untouched image and its blurred copy go in side by side, both taken from in.image. The
    // blur settings are read inside blurOf, brightness above.
    return boost::make_shared<HighPass>(p, in.image, blurOf(in, knobs));
});

const RegisterFilter unsharpmask("unsharpmask", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    UnsharpMaskParams p{"unsharpmask"};
    knobs.apply(p.threshval);
    knobs.apply(p.amount);
    // Image first and blur second, as for highpass; threshval and amount belong to this node, not
    // to the blur.
    return boost::make_shared<UnsharpMask>(p, in.image, blurOf(in, knobs));
});

const RegisterFilter threshold("threshold", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    ThresholdParams p{"threshold"};
    knobs.apply(p.threshval);
    return boost::make_shared<Threshold>(p, in.image);
});

const RegisterFilter radialblur("radialblur", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    RadialBlurParams p{"radialblur"};
    // An arc of 0.05 radians (50 samples a pixel): the stylet default costs 6280.
    p.amount = defaultKnob("amount", 0, 100, 0, 100, 0.05);
    // Has to follow the assignment above, which replaces the whole knob and would discard a value
    // applied earlier.
    knobs.apply(p.amount);
    knobs.apply(p.centerx);
    knobs.apply(p.centery);
    return boost::make_shared<RadialBlur>(p, in.image);
});

// Builds no Blur through blurOf, so type and bluriters are not read here.
const RegisterFilter variableblur("variableblur", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    VariableBlurParams p{"variableblur"};
    knobs.apply(p.radius);
    return boost::make_shared<VariableBlur>(p, in.image, in.mask());
});

} // namespace
