#include "tincture/RecipeBlueprint.h"

#include "tincture/NodeGraphOnceVisitor.h"
#include "tincture/TileId.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/Copy.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace hm {

namespace {

// The nodes a run numbers for a graph: each node once, and a named source's stand-in
// (the picture it stands for) besides it.
class NodeCounter : public NodeGraphOnceVisitor {
public:
    using NodeGraphOnceVisitor::enter;
    bool enter(PixelNode& node) override
    {
        if (!firstSight(node))
            return false;
        standIns_ += dynamic_cast<const SourceNamed*>(&node) != nullptr;
        return true;
    }
    std::size_t count() const noexcept { return seen.size() + standIns_; }

private:
    std::size_t standIns_ = 0;
};

std::length_error tooLong(std::size_t stylets)
{
    return std::length_error("this recipe of " + std::to_string(stylets) + (stylets == 1 ? " look" : " looks") +
                             " needs more than " + std::to_string(TileId::kMaxNode) +
                             " steps, the most one render holds: use a recipe of fewer looks");
}

} // namespace

RecipeBlueprint::RecipeBlueprint(std::string i, BlueprintInfo in) : Blueprint(std::move(i), std::move(in)) {}

void RecipeBlueprint::addStylet(BlueprintPtr bp)
{
    HM_ASSERT(bp);
    stylets.push_back(bp);
    addStyletKnobs(*bp, stylets.size());
}

void RecipeBlueprint::addStyletKnobs(const Blueprint& bp, std::size_t n)
{
    KnobGroupVector fresh = bp.knobGroups();
    HM_ASSERT(!fresh.empty());
    KnobGroup& own = fresh.front();
    own.name = id + "." + std::to_string(n) + "/" + own.name;
    defaultKnobs.push_back(std::move(own));
}

KnobGroupVector RecipeBlueprint::knobGroups() const { return defaultKnobs.deepCopy(); }

NodeGraphPtr RecipeBlueprint::buildGraph(const KnobGroupVector& groups, const PixelNodePtr& input) const
{
    HM_ASSERT(input);
    HM_LOG(FILTER_NOTICE, "RecipeBlueprint input \"", input->id(), "\", ", stylets.size(), " stylets");
    if (groups.size() < stylets.size())
        throw std::invalid_argument("recipe \"" + id + "\" has " + std::to_string(stylets.size()) +
                                    " stylets but " + std::to_string(groups.size()) + " knob groups");
    PixelNodePtr current = input;
    // Counted as the chain grows, so that a chain far too long is refused before it is
    // built whole.  A look may drop the node that carried its predecessor back to the
    // picture's depth, and a dropped node's address may come again: so the growing
    // count bounds the chain only loosely, and the finished chain is counted anew.
    NodeCounter growing;
    current->accept(growing);
    for (std::size_t i = 0; i < stylets.size(); ++i) {
        const KnobGroupVector one{groups[i].clone()};
        current = stylets[i]->buildGraph(one, current)->takeRoot();
        // Every stylet blueprint throws rather than return a rootless graph; a stranger
        // one must still not hand its successor a null input.
        if (!current)
            throw std::runtime_error("stylet \"" + stylets[i]->id + "\" has no valid executable graph");
        current->accept(growing);
        if (growing.count() > std::size_t(TileId::kMaxNode) + i + 1)
            throw tooLong(stylets.size());
    }
    if (stylets.empty())
        current = makeNoopCopy(current);
    NodeCounter finished;
    current->accept(finished);
    if (finished.count() > std::size_t(TileId::kMaxNode))
        throw tooLong(stylets.size());
    return boost::make_shared<NodeGraph>(id, current);
}

} // namespace hm
