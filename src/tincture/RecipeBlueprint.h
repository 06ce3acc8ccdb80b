#pragma once
// A recipe: a chain of stylet blueprints, the first applied first (a stylet may occur
// more than once), with one knob group per stylet: that stylet's defaults when it was
// added, named <recipe id>.<position from 1>/<the stylet's own group name>.
//
// Filled while it is made (addStylet) on one thread, then shared as const and not
// changed; a changed recipe gets a new one.

#include "tincture/Blueprint.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <vector>

namespace hm {

class RecipeBlueprint : public Blueprint {
public:
    RecipeBlueprint(std::string id, BlueprintInfo info);

    // Appends the stylet (not null: assertion "bp") and its default group.
    void addStylet(BlueprintPtr bp);
    // The stylet at position i (from 0); std::out_of_range beyond the end.
    BlueprintPtr stylet(std::size_t i) const { return stylets.at(i); }
    std::size_t styletCount() const noexcept { return stylets.size(); }

    // A deep copy of the recipe's default groups.
    KnobGroupVector knobGroups() const override;
    // Stylet k+1 reads stylet k's output, the first stylet reads `input`; the graph,
    // named by the recipe's id, has the last stylet's output as its root.  Without
    // stylets the root is a pass-through Copy "noop" over the input.  `groups` holds
    // one group per stylet, in order (std::invalid_argument when it has fewer); each
    // stylet builds with a clone of its group.  A stylet's error passes unchanged.  A
    // chain of more nodes than one run can number (4095, a named source's stand-in
    // counted too) is refused (std::length_error "this recipe of <n> looks needs more
    // than 4095 steps, ...").
    NodeGraphPtr buildGraph(const KnobGroupVector& groups, const PixelNodePtr& input) const override;

    std::vector<BlueprintPtr> stylets;
    KnobGroupVector defaultKnobs;

private:
    void addStyletKnobs(const Blueprint& bp, std::size_t n);
};

using RecipeBlueprintPtr = boost::shared_ptr<RecipeBlueprint>;

} // namespace hm
