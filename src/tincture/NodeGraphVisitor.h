#pragma once
// Double-dispatch visitor over node graphs.
//
// A walk calls enter before an element's sources are walked (false skips the sources
// and the element's visit) and visit after them, so a visitor acting in visit sees
// every node after all of its sources.  followEdge is asked before each source edge
// is followed.  The plain operations take a mutable element (accept), the const ones
// a constant element (acceptConst).
//
// A visitor belongs to the one thread that walks with it.

#include <boost/shared_ptr.hpp>

namespace hm {

class GraphRunnerContext;
class NodeGraph;
class PixelNode;

class NodeGraphVisitor {
public:
    // ctx may be null when the visitor needs no run context; it is not owned.
    explicit NodeGraphVisitor(GraphRunnerContext* ctx = nullptr) noexcept : ctx_(ctx) {}
    virtual ~NodeGraphVisitor() = default;

    virtual bool enter(PixelNode& node);
    virtual bool enter(const PixelNode& node);
    virtual bool enter(NodeGraph& graph);
    virtual bool enter(const NodeGraph& graph);

    virtual void visit(PixelNode& node);
    virtual void visit(const PixelNode& node);
    virtual void visit(NodeGraph& graph);
    virtual void visit(const NodeGraph& graph);

    // True when the edge's node is set.
    virtual bool followEdge(const boost::shared_ptr<PixelNode>& node);
    virtual bool followEdge(const boost::shared_ptr<const PixelNode>& node);

    // The run context the visitor works for; null when it carries none.
    GraphRunnerContext* context() const noexcept { return ctx_; }

protected:
    GraphRunnerContext* ctx_;
};

} // namespace hm
