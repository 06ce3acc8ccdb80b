/*
 * Searches and prints trees of element nodes, and copies single nodes for the children's
 * container. Output of an element is printOpen(), then whatever goes inside it, then printClose();
 * both ask isEmpty(), which has to give the same answer both times or the tags do not pair up.
 */
#include "util/xml/Node.h"

#include "util/Assert.h"

#include <ostream>
#include <typeinfo>

namespace hm::util::xml {

namespace {

// Serves the const and the mutable search alike; N and Out differ only in const.
template <class N, class Out>
void collect(N& node, const std::string& name, std::vector<Out>& out)
{
    if (node.elementName() == name)
        out.push_back(&node);
    for (auto& child : node.children)
        collect(child, name, out);
}

const Node* findFirst(const Node& node, const std::string& name)
{
    if (node.elementName() == name)
        return &node;
    // Same pre-order as collect(), but the walk ends at the first match.
    for (const Node& child : node.children)
        if (const Node* found = findFirst(child, name))
            return found;
    return nullptr;
}

} // namespace

Node::~Node() = default;

void Node::printAttributes(std::ostream&) const {}

bool Node::isEmpty() const { return false; }

std::ostream& Node::printOpen(std::ostream& os, const std::string& indent) const
{
    os << indent << "<" << elementName();
    printAttributes(os);
    os << (isEmpty() ? "/>\n" : ">\n");
    return os;
}

void Node::printClose(std::ostream& os, const std::string& indent) const
{
    if (!isEmpty())
        os << indent << "</" << elementName() << ">\n";
}

std::vector<const Node*> Node::nodesNamed(const std::string& name) const
{
    std::vector<const Node*> out;
    collect(*this, name, out);
    return out;
}

std::vector<Node*> Node::nodesNamed(const std::string& name)
{
    std::vector<Node*> out;
    collect(*this, name, out);
    return out;
}

const Node* Node::firstNamed(const std::string& name) const { return findFirst(*this, name); }

Node* new_clone(const Node& node)
{
    // The container takes ownership of the raw pointer, hence release().
    Node* copy = node.clone().release();
    // A sliced copy would silently lose the element's own fields.
    HM_FATAL_ASSERT(copy != nullptr && typeid(*copy) == typeid(node));
    return copy;
}

} // namespace hm::util::xml
