// The window filters: surface blur, median blur, noise reduction and find edges.

#include "FilterBench.h"

#include "tincture/nodes/filter/FindEdges.h"
#include "tincture/nodes/filter/MedianBlur.h"
#include "tincture/nodes/filter/ReduceNoise.h"
#include "tincture/nodes/filter/SurfaceBlur.h"

#include <boost/make_shared.hpp>

namespace {

using namespace hm;
using namespace hm::bench;

const RegisterFilter surfaceblur("surfaceblur", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    SurfaceBlurParams p;
    p.name = "surfaceblur";
    p.mode = static_cast<std::int32_t>(knobs.number("mode", 0));
    // Looked up as radius_type, whereas the blur filter reads its radius type from the pair named
    // type.
    p.radiusType = static_cast<std::int32_t>(knobs.number("radius_type", 0));
    // The detail stylet's settings: the element's default radius, 0, only copies.
    p.radius = defaultKnob("radius", 0, 0.5, 0, 100, 0.01);
    // Both defaults are set before the apply calls, because assigning a knob afterwards would drop
    // the applied value. levelstep gets no default here and starts from that of SurfaceBlurParams.
    p.threshval = defaultKnob("threshval", 0, 1, 0, 100, 15);
    knobs.apply(p.radius);
    knobs.apply(p.threshval);
    knobs.apply(p.levelstep);
    return boost::make_shared<SurfaceBlur>(p, in.image);
});

const RegisterFilter medianblur("medianblur", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    MedianBlurParams p;
    p.name = "medianblur";
    p.radiusType = static_cast<std::int32_t>(knobs.number("radius_type", 0));
    // No bench defaults as for surfaceblur: these three knobs start from what MedianBlurParams
    // holds, and a run without pairs uses those values.
    knobs.apply(p.radius);
    knobs.apply(p.threshval);
    knobs.apply(p.levelstep);
    return boost::make_shared<MedianBlur>(p, in.image);
});

const RegisterFilter reducenoise("reducenoise", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    ReduceNoiseParams p;
    p.name = "reducenoise";
    // A number, 0 when the pair is absent, unlike the mode of blend, which is given by name.
    p.mode = static_cast<std::int32_t>(knobs.number("mode", 0));
    knobs.apply(p.amount);
    return boost::make_shared<ReduceNoise>(p, in.image);
});

const RegisterFilter findedges("findedges", [](const FilterInputs& in, FilterKnobs&) -> PixelNodePtr {
    // No pairs are read; the image is the sole input.
    return boost::make_shared<FindEdges>("findedges", in.image);
});

} // namespace
