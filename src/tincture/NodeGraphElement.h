#pragma once
// Abstract base of pixel nodes and node graphs: what a NodeGraphVisitor walks.
//
// accept calls the visitor's plain enter/visit operations, acceptConst the ones that
// take a constant element.  Walks run on one thread (the run's preparation); they
// are not safe against a concurrent walk that mutates the same visitor.

namespace hm {

class NodeGraphVisitor;

class NodeGraphElement {
public:
    virtual ~NodeGraphElement() = default;
    virtual void accept(NodeGraphVisitor& visitor) = 0;
    virtual void acceptConst(NodeGraphVisitor& visitor) const = 0;
};

} // namespace hm
