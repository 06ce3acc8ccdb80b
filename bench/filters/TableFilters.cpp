// The table and statistics filters: grain, automatic levels (the histogram, levels and
// lookup-table graph) and the colour cube.

#include "FilterBench.h"

#include "tincture/nodes/filter/AddGrain.h"
#include "tincture/nodes/filter/AutoLevels.h"
#include "tincture/nodes/filter/ColorCube.h"
#include "tincture/nodes/filter/Histogram.h"
#include "tincture/nodes/filter/Lut.h"
#include "tincture/nodes/filter/Lut3D.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

using namespace hm;
using namespace hm::bench;

// A smooth colour grade, made in code.
class GeneratedCube : public Lut3DProvider {
public:
    GeneratedCube()
    {
        // Fills the table once; no method changes it afterwards.
        for (int r = 0; r < ColorCube::kVertices; ++r)
            for (int g = 0; g < ColorCube::kVertices; ++g)
                for (int b = 0; b < ColorCube::kVertices; ++b) {
                    std::uint8_t* v = cube_.at(r, g, b);
                    // min works on int before the narrowing cast: at g 0 and b 1, v[1] comes to
                    // 257, which is held at 255 instead of wrapping to 1. Vertex 1,1,1 gets 8, 251
                    // and 3, because (r * b) / 4 drops its fraction.
                    v[0] = static_cast<std::uint8_t>(std::min(255, 7 * r + g));
                    v[1] = static_cast<std::uint8_t>(std::min(255, 255 - 6 * g + 2 * b));
                    v[2] = static_cast<std::uint8_t>(std::min(255, (r * b) / 4 + 3 * g));
                }
    }
    // Returns a reference to the member, valid only as long as this provider lives; the context
    // plays no part.
    const ColorCube& table(GraphRunnerContext&) const override { return cube_; }

private:
    ColorCube cube_;
};

const RegisterFilter grain("grain", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    AddGrainParams p;
    p.name = "grain";
    // Fixed here: no pair selects another distribution.
    p.distributionMode = AddGrain::kGaussian;
    knobs.apply(p.percent);
    knobs.apply(p.range);
    knobs.apply(p.background);
    return boost::make_shared<AddGrain>(p, in.image);
});

const RegisterFilter autolevels("autolevels", [](const FilterInputs& in, FilterKnobs& knobs) -> PixelNodePtr {
    AutoLevelsParams p;
    p.name = "autolevels";
    p.mode = static_cast<std::int32_t>(knobs.number("type", AutoLevels::COLOR));
    knobs.apply(p.shadows);
    knobs.apply(p.highlights);
    // The image goes two ways: into the histogram that AutoLevels works from, and straight into
    // the Lut, the node returned. The levels are thus derived from the same picture they are
    // applied to.
    auto histogram = boost::make_shared<Histogram>("histogram", in.image);
    return boost::make_shared<Lut>("lut", in.image, boost::make_shared<AutoLevels>(p, histogram));
});

const RegisterFilter lut3("lut3", [](const FilterInputs& in, FilterKnobs&) -> PixelNodePtr {
    // Each call builds a cube of its own.
    return boost::make_shared<Lut3D>(Lut3DParams{"lut3", boost::make_shared<const GeneratedCube>()}, in.image);
});

} // namespace
