#include "tincture/RecipeBlueprint.h"

#include "tincture/NodeGraphOnceVisitor.h"
#include "tincture/TileId.h"
#include "tincture/nodes/filter/Copy.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace hm {

namespace {

// The distinct nodes of a graph, counted as the chain grows: each node is entered once.
class NodeCounter : public NodeGraphOnceVisitor {
public:
    std::size_t count() const noexcept { return seen.size(); }
};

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
    NodeCounter counter;
    current->accept(counter);
    for (std::size_t i = 0; i < stylets.size(); ++i) {
        const KnobGroupVector one{groups[i].clone()};
        current = stylets[i]->buildGraph(one, current)->takeRoot();
        // Every stylet blueprint throws rather than return a rootless graph; a stranger
        // one must still not hand its successor a null input.
        if (!current)
            throw std::runtime_error("stylet \"" + stylets[i]->id + "\" has no valid executable graph");
        // A run numbers at most this many nodes; a longer chain is refused before it grows.
        current->accept(counter);
        if (counter.count() > std::size_t(TileId::kMaxNode) + 1)
            throw std::runtime_error("recipe \"" + id + "\" needs more than " +
                                     std::to_string(TileId::kMaxNode + 1) + " nodes");
    }
    if (stylets.empty())
        current = makeNoopCopy(current);
    return boost::make_shared<NodeGraph>(id, current);
}

} // namespace hm
