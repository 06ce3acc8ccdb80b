#pragma once
// The shape of the container elements of a stylet file (stylets, info, knobs, nodes,
// luts): a class X with no attributes whose children are read through its table.
// X supplies kElementName and, in its constructor, initFactories with its children.
// Read logs "<name>" and "</name>" (XML, Ridiculous); written back without attributes.

#include "tincture/xml/MyNode.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/NodeReader.h"

#include <memory>
#include <string>

namespace hm {

template <class X>
class ContainerNode : public MyNode, public util::xml::NodeReader<X> {
public:
    int read(util::xml::XmlReader& reader)
    {
        HM_LOG(XML_RIDICULOUS, "<", X::kElementName, ">");
        const int result = this->readNode(reader);
        HM_LOG(XML_RIDICULOUS, "</", X::kElementName, ">");
        return result;
    }

    std::string elementName() const override { return X::kElementName; }
    std::unique_ptr<util::xml::Node> clone() const override
    {
        return std::make_unique<X>(static_cast<const X&>(*this));
    }
};

} // namespace hm
