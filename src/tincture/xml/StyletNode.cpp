#include "tincture/xml/StyletNode.h"

#include "tincture/xml/InfoNode.h"
#include "tincture/xml/KnobNode.h"
#include "tincture/xml/KnobsNode.h"
#include "tincture/xml/NodesNode.h"
#include "tincture/xml/OutNode.h"
#include "tincture/xml/PlumbedNode.h"
#include "tincture/xml/StrNode.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <ostream>
#include <set>
#include <stdexcept>
#include <string>

namespace hm {

using util::xml::makeNode;

namespace {

// The first id that two elements of node's subtree register their nodes under; null
// when every id is its own.
const std::string* repeatedId(const util::xml::Node& node, std::set<std::string>& seen)
{
    if (const auto* plumbed = dynamic_cast<const PlumbedNode*>(&node))
        if (const std::string* id = plumbed->registeredId(); id != nullptr && !seen.insert(*id).second)
            return id;
    for (const util::xml::Node& child : node.children)
        if (const std::string* id = repeatedId(child, seen))
            return id;
    return nullptr;
}

} // namespace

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
    // Every <out> of the stylet names the output when its graph is built, the last one
    // winning: a second is a mistake in the file, not a choice.
    std::size_t outs = 0;
    for (const util::xml::Node* n : nodesNamed("out"))
        outs += dynamic_cast<const OutNode*>(n) != nullptr ? 1 : 0;
    if (outs > 1)
        throw std::runtime_error("stylet \"" + entry.id + "\" has " + std::to_string(outs) +
                                 " <out> elements; a stylet names one output");
    // The graph knows its elements by id: a second element of the same id would
    // silently replace the first.
    std::set<std::string> ids;
    if (const std::string* id = repeatedId(*this, ids))
        throw std::runtime_error("stylet \"" + entry.id + "\" has two elements with the id \"" + *id +
                                 "\"; each element needs an id of its own");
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
