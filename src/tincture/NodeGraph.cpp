/*
 * A graph is a name and a shared root. A walk asks enter, walks the root, then visits the graph,
 * so the graph comes after the nodes below it. Cloning keeps the name and clones the root. After
 * takeRoot the graph can still be named, logged and cloned, but a walk that gets past enter stops
 * at the fatal assertion.
 */
#include "tincture/NodeGraph.h"

#include "tincture/NodeGraphVisitor.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

using logging::formatPointer;

namespace {
} // namespace

NodeGraph::NodeGraph(std::string name, PixelNodePtr root) : name_(std::move(name)), root_(std::move(root)) {}

NodeGraph::~NodeGraph() = default;

void NodeGraph::accept(NodeGraphVisitor& visitor)
{
    if (!visitor.enter(*this))
        return;
    visitor.followEdge(root_);
    HM_FATAL_ASSERT(root_);
    root_->accept(visitor);
    visitor.visit(*this);
}

void NodeGraph::acceptConst(NodeGraphVisitor& visitor) const
{
    if (!visitor.enter(*this))
        return;
    visitor.followEdge(root_);
    HM_FATAL_ASSERT(root_);
    root_->accept(visitor);
    visitor.visit(*this);
}

boost::shared_ptr<NodeGraph> NodeGraph::clone() const
{
    // A graph whose root was taken clones to another graph without one.
    auto copy = boost::make_shared<NodeGraph>(name_, root_ ? root_->clone() : PixelNodePtr());
    HM_LOG(ENG_NOTICE, "NodeGraph::clone ", formatPointer(this), " -> ", formatPointer(copy.get()));
    return copy;
}

PixelNodePtr NodeGraph::takeRoot() { return std::move(root_); }

std::ostream& operator<<(std::ostream& os, const NodeGraph& graph)
{
    return os << "\"" << graph.name() << "\" " << static_cast<const void*>(&graph);
}

} // namespace hm
