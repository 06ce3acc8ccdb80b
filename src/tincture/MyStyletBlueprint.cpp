#include "tincture/MyStyletBlueprint.h"

#include "tincture/nodes/filter/ToDepth.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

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
    // The look runs on 16-bit samples whatever the picture's depth: a step that
    // stretches levels (edges, contrast) then amplifies no rounding of the steps before
    // it, and an 8-bit picture gets what a 16-bit one gets.  The output goes back to the
    // picture's depth and takes the id of the stylet's own output.  A look that follows
    // another (a recipe) takes the other's 16-bit samples, not those carried back.
    PixelNodePtr deep;
    ConstPixelNodePtr picture = input;
    const auto before = boost::dynamic_pointer_cast<const ToDepth>(input);
    if (before && before->source(0) && before->source(1)) {
        // Nodes are not changed once built: the builder only reads its input.
        deep = boost::const_pointer_cast<PixelNode>(before->source(0));
        picture = before->source(1);
    } else {
        deep = boost::make_shared<ToDepth>(id + "/16-bit", input, nullptr);
    }
    NodeGraphBuilder ngb(deep, id, groups.front(), document_.get());
    const PixelNodePtr output = ngb.build(*stylet_);
    if (output == deep)
        return boost::make_shared<NodeGraph>(id, input);
    return boost::make_shared<NodeGraph>(id, boost::make_shared<ToDepth>(output->id(), output, picture));
}

} // namespace hm
