#include "tincture/MyStyletBlueprint.h"

#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace hm {

MyStyletBlueprint::MyStyletBlueprint(boost::shared_ptr<const StyletDocument> document, const StyletNode& stylet)
    : Blueprint(stylet.entry.id, stylet.entry.info), knobs(stylet.knobGroup(stylet.entry.id)),
      document_(std::move(document)), stylet_(&stylet)
{
}

KnobGroupVector MyStyletBlueprint::knobGroups() const { return KnobGroupVector{knobs.clone()}; }

NodeGraphPtr MyStyletBlueprint::buildGraph(const KnobGroupVector& groups, const PixelNodePtr& input) const
{
    HM_ASSERT(input);
    if (groups.empty())
        throw std::invalid_argument("stylet \"" + id + "\" built without knob values");
    NodeGraphBuilder ngb(input, id, groups.front(), document_.get());
    return boost::make_shared<NodeGraph>(id, ngb.build(*stylet_));
}

} // namespace hm
