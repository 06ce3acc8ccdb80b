#pragma once
// Base of every XML element object the element readers build: an element that owns its
// child elements, in document order.
//
// Copying a node deep-copies its children through their clone; a clone of another class
// than the original is a fatal assertion.  A tree is built on one thread and only read
// afterwards, so any number of threads may then read it at once.

#include <boost/ptr_container/ptr_vector.hpp>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace hm::util::xml {

class Node {
public:
    using Children = boost::ptr_vector<Node>;

    Node() = default;
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;
    virtual ~Node();

    // The tag name.
    virtual std::string elementName() const = 0;
    // A deep copy of the same concrete class.
    virtual std::unique_ptr<Node> clone() const = 0;
    // Each attribute as " name=\"value\""; the default writes nothing.
    virtual void printAttributes(std::ostream& os) const;
    // True when the element is written as an empty element; the default is false.
    virtual bool isEmpty() const;
    // indent "<" name attributes, then "/>\n" when empty, else ">\n".
    virtual std::ostream& printOpen(std::ostream& os, const std::string& indent) const;
    // Unless empty: indent "</" name ">\n".
    virtual void printClose(std::ostream& os, const std::string& indent) const;

    // Every node of this subtree whose elementName equals name, in pre-order (this node
    // first, then each child followed by its own subtree).
    std::vector<const Node*> nodesNamed(const std::string& name) const;
    std::vector<Node*> nodesNamed(const std::string& name);

    // The first of nodesNamed(name) as a T, or fallback when there is none; a first
    // node of another class throws std::bad_cast.
    template <class T>
    const T& firstNamedAs(const std::string& name, const T& fallback) const
    {
        const Node* n = firstNamed(name);
        return n != nullptr ? dynamic_cast<const T&>(*n) : fallback;
    }
    // The first of nodesNamed(name), or null.
    const Node* firstNamed(const std::string& name) const;

    Children children;
};

// Used by the children's container to copy a child: the copy must be of the child's
// own class.
Node* new_clone(const Node& node);

} // namespace hm::util::xml
