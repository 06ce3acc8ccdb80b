#pragma once
// The parameters of the colour-cube filter: its instance name and the cube it maps
// through (shared, never copied; a clone of the filter shares it too).

#include "tincture/nodes/filter/Lut3DProvider.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace hm {

struct Lut3DParams {
    std::string name;
    boost::shared_ptr<const Lut3DProvider> lutsrc;
};

} // namespace hm
