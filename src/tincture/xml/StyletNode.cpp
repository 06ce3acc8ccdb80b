#include "tincture/xml/StyletNode.h"

#include "tincture/xml/InfoNode.h"
#include "tincture/xml/KnobNode.h"
#include "tincture/xml/KnobsNode.h"
#include "tincture/xml/NodesNode.h"
#include "tincture/xml/StrNode.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <ostream>

namespace hm {

using util::xml::makeNode;

StyletNode::StyletNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) {
        t["info"] = makeNode<InfoNode>;
        t["nodes"] = makeNode<NodesNode>;
        t["knobs"] = makeNode<KnobsNode>;
    });
}

int StyletNode::read(util::xml::XmlReader& reader)
{
    entry.id = reader.getAttribute("id");
    entry.info.kind = "stylet";
    HM_LOG(XML_RIDICULOUS, "<stylet> ", entry.id);
    const int result = readNode(reader);
    if (result >= 0)
        entry.info.name = firstNamedAs<StrNode>("name", StrNode::empty()).text;
    HM_LOG(XML_RIDICULOUS, "</stylet>");
    return result;
}

void StyletNode::printAttributes(std::ostream& os) const { os << " id=\"" << entry.id << "\""; }

KnobGroup StyletNode::knobGroup(const std::string& name) const
{
    KnobGroup group(name);
    try {
        static const KnobsNode noKnobs;
        for (const util::xml::Node& child : firstNamedAs<KnobsNode>("knobs", noKnobs).children)
            group.add(dynamic_cast<const KnobNode&>(child).makeKnob());
    } catch (const std::exception&) {
        HM_LOG(XML_WARNING, "stylet \"", entry.id, "\" has no knobs");
    }
    return group;
}

} // namespace hm
