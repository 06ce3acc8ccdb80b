#pragma once
// A named node graph: its root is the node whose image is the result.  Held by
// boost::shared_ptr.  Immutable once built, apart from takeRoot, which hands the root
// to a new owner; walks and clones run on one thread.

#include "tincture/NodeGraphElement.h"
#include "tincture/PixelNode.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <string>

namespace hm {

class NodeGraph : public NodeGraphElement, public boost::enable_shared_from_this<NodeGraph> {
public:
    NodeGraph(std::string name, PixelNodePtr root);
    ~NodeGraph() override;

    // enter the graph; when true, the root's accept, then visit the graph.  A graph
    // without a root cannot be walked (fatal).
    void accept(NodeGraphVisitor& visitor) override;
    void acceptConst(NodeGraphVisitor& visitor) const override;

    // A new graph of the same name over a clone of the root.
    boost::shared_ptr<NodeGraph> clone() const;
    // Moves the root out; the graph is left without one.
    PixelNodePtr takeRoot();

    const std::string& name() const noexcept { return name_; }
    const PixelNodePtr& root() const noexcept { return root_; }

private:
    std::string name_;
    PixelNodePtr root_;
};

using NodeGraphPtr = boost::shared_ptr<NodeGraph>;

// The name in double quotes and the address, for log lines.
std::ostream& operator<<(std::ostream& os, const NodeGraph& graph);

} // namespace hm
