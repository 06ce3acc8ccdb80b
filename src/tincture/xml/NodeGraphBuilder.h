#pragma once
// Builds the node graph of one stylet from its element tree, for one build (NGB in the
// logs).  build runs the two phases:
//  1. every PlumbedNode of the stylet's subtree, in pre-order, creates its pixel node
//     and registers it (addNode; `in` registers the input, `out` names the output);
//  2. after the output is resolved and every registered element's sourceRefs are
//     checked, every registered element, in ascending byte order of id, connects its
//     node to its sources (plumb).
// So an element, `out` included, may name a source that comes later in the file.  A
// later element with the same id replaces the earlier one (logged as a warning naming
// the stylet and the id).
//
// Refusals (std::runtime_error naming the stylet, the element and the id; nothing is
// connected then, so no cycle of shared pointers is ever made): a source attribute
// naming no registered element, a required source not named, a source not of the kind
// its attribute needs ("... names no <kind>"), sources forming a cycle,
// more than kMaxElements elements.  A stylet without a usable output builds no graph:
// "stylet \"<id>\" has no valid executable graph: " and "it has no <out> element" or
// "<out source=\"<id>\"> names no element".
//
// One builder per build, on the thread that builds; it only reads the element tree.

#include "tincture/KnobGroup.h"
#include "tincture/PixelNode.h"
#include "tincture/TileId.h"
#include "tincture/xml/PlumbedNode.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/pointer_cast.hpp>

#include <cstddef>
#include <map>
#include <string>

namespace hm {

class StyletDocument;

class NodeGraphBuilder {
public:
    // A run numbers at most 4096 nodes (12 bits of a TileId); no stylet needs more.
    static constexpr std::size_t kMaxElements = std::size_t(TileId::kMaxNode) + 1;

    NodeGraphBuilder(PixelNodePtr input, std::string styletId, const KnobGroup& knobs, const StyletDocument* root);

    // Both phases over the stylet element; returns the output node (never null).
    PixelNodePtr build(const util::xml::Node& stylet);

    void addNode(const std::string& id, const PlumbedNode& element, PixelNodePtr node);
    // The output is the node registered under id once phase 1 is over.
    void setOutput(const std::string& id);
    // The node registered under id, null when none is (no error).
    PixelNodePtr sourceNode(const std::string& id) const;
    // An element's own node as its filter class (assertion "i != pixelNodes.end()"
    // when id is not registered).
    template <class X>
    boost::shared_ptr<X> selfNode(const std::string& id) const
    {
        HM_LOG(XML_RIDICULOUS, "NGB::selfNode(\"", id, "\")");
        const auto i = pixelNodes_.find(id);
        HM_ASSERT(i != pixelNodes_.end());
        return boost::dynamic_pointer_cast<X>(i->second);
    }
    // The knob for a number parameter of element: the first node of element's subtree
    // named like dflt; a NumNode whose source names a stylet knob gives (a copy sharing)
    // that knob, or a clone held to the knob's range (NumberVal::clamped) when its value
    // lies outside it: every knob value meets the filters here, so a value from a file
    // renders as its range allows, while the recipe keeps it as read.  Any other NumNode
    // gives a clone of dflt holding its number (setFromRange, not clamped: a stylet's
    // author may write past a default's range, as absolute radii do); no such node, or
    // one of another class, gives dflt.
    Knob knobChild(const util::xml::Node& element, const Knob& dflt) const;
    // As knobChild, a literal number first clamped into dflt's range (for parameters
    // that index a table); a stylet knob is the filter's to clamp.
    Knob tableKnobChild(const util::xml::Node& element, const Knob& dflt) const;
    // How refusals name an element: stylet "<stylet id>": <tag id="<id>">.
    std::string describe(const std::string& tag, const std::string& id) const;

    const PixelNodePtr& output() const noexcept { return output_; }
    const PixelNodePtr& input() const noexcept { return input_; }
    const std::string& styletId() const noexcept { return styletId_; }
    const StyletDocument* root() const noexcept { return root_; }

private:
    void createNodes(const util::xml::Node& node);
    void checkSources() const;
    std::string describe(const std::string& id) const;
    Knob boundKnob(const util::xml::Node& element, const Knob& dflt, bool clampLiteral) const;

    PixelNodePtr input_;
    std::string styletId_;
    const KnobGroup* knobs_;
    std::map<std::string, const PlumbedNode*> elements_;
    const StyletDocument* root_;
    std::map<std::string, PixelNodePtr> pixelNodes_;
    std::string outputId_;
    bool outputNamed_ = false;
    PixelNodePtr output_;
    std::size_t added_ = 0;
};

using NGB = NodeGraphBuilder;

} // namespace hm
