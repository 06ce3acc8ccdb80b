#include "tincture/xml/LutsNode.h"

namespace hm {

// The lut3def element joins this table with the three-dimensional lookup tables.
LutsNode::LutsNode()
{
    initFactories([](util::xml::NodeFactoryTable&) {});
}

} // namespace hm
