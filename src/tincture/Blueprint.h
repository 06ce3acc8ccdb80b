#pragma once
// Something that builds a node graph: a stylet read from a stylet file or a recipe (a
// chain of stylets).  Made by a BlueprintFactory or by a recipe package, shared through
// pointers to const: the engine's cache, recipes and the editor hold the same object.
// The engine only passes blueprints through and caches them by name.
//
// Threads: a blueprint does not change once made; knobGroups, buildGraph and print
// may run on any thread, several at once.

#include "tincture/BlueprintInfo.h"
#include "tincture/KnobGroupVector.h"
#include "tincture/NodeGraph.h"
#include "tincture/PixelNode.h"

#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <string>

namespace hm {

class Blueprint {
public:
    Blueprint(std::string id, BlueprintInfo info);
    Blueprint(const Blueprint&) = delete;
    Blueprint& operator=(const Blueprint&) = delete;
    virtual ~Blueprint();

    // Fresh clones of the default knobs, one group per stylet; the caller owns them.
    virtual KnobGroupVector knobGroups() const = 0;
    // A new graph over `input` (never null) with the knob values of `groups`.  Throws
    // when the blueprint cannot build a graph with a root; no partial graph is returned.
    virtual NodeGraphPtr buildGraph(const KnobGroupVector& groups, const PixelNodePtr& input) const = 0;
    // Blueprint(id=ID, at="NAME" (KIND))
    virtual void print(std::ostream& os) const;

    // buildGraph over a new SourceNamed "IN": the run binds its input image under that
    // name.
    NodeGraphPtr buildGraphWithInput(const KnobGroupVector& groups) const;

    const std::string id;
    const BlueprintInfo info;
};

using BlueprintPtr = boost::shared_ptr<const Blueprint>;

std::ostream& operator<<(std::ostream& os, const Blueprint& blueprint);

} // namespace hm
