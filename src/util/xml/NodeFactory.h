#pragma once
// A child table of an element class: element name (exact, case-sensitive) to the
// factory that builds that child from the reader standing on its start tag.

#include "util/xml/Node.h"
#include "util/xml/XmlReader.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace hm::util::xml {

using NodeFactory = std::function<std::unique_ptr<Node>(XmlReader&)>;
using NodeFactoryTable = std::unordered_map<std::string, NodeFactory>;

// The factory of element class T: default-constructs it, lets it read itself
// (T::read(XmlReader&)) and hands it over; if reading throws, the half-read element is
// destroyed and the error passes on.
template <class T>
std::unique_ptr<Node> makeNode(XmlReader& reader)
{
    auto node = std::make_unique<T>();
    node->read(reader);
    return node;
}

} // namespace hm::util::xml
