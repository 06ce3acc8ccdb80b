// The per-pixel colour filters.

#include "FilterBench.h"

#include "tincture/nodes/filter/Invert.h"

#include <boost/make_shared.hpp>

namespace {

using namespace hm;
using namespace hm::bench;

const RegisterFilter invert("invert", [](const FilterInputs& in, FilterKnobs&) -> PixelNodePtr {
    return boost::make_shared<Invert>("invert", in.image);
});

} // namespace
