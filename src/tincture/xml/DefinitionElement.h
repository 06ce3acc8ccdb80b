#pragma once
// What the parameter elements nested in a filter element share (a <slice> of huesat, a
// <channelmixchannel> of channelmix): no pixel node and no attributes, only children,
// from which each build makes one definition record Def for the filter element's list.
// CRTP, once for each element class X:
//
//   class SliceNode : public DefinitionElement<SliceNode, SliceDef> {
//   public:
//       static constexpr const char* kElementName = "slice";
//       static constexpr KnobField<SliceDef> kKnobs[] = {&SliceDef::hue, ...};
//       // optional: static SliceDef defaults() when Def's own defaults are not the
//       //   element's; static void declareChildren(NodeFactoryTable&) for text
//       //   and nested children; void resolveSettings(const NGB&, SliceDef&,
//       //   const std::string& where) const for the settings of those children.
//   };
//
// The child table is a NumNode per knob field, named like its default knob, plus
// declareChildren.  definition starts from defaults(), binds every knob field
// (NGB::knobChild within this element) and then resolves the settings; `where` names
// the filter element (FilterElement::describe) for the errors a setting raises.
//
// Threads: as ContainerNode; the child table is built under a once-only guard, and
// building only reads the element.

#include "tincture/xml/ContainerNode.h"
#include "tincture/xml/KnobFields.h"
#include "tincture/xml/NodeGraphBuilder.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace hm {

template <class X, class Def>
class DefinitionElement : public ContainerNode<X> {
public:
    Def definition(const NodeGraphBuilder& ngb, const std::string& where) const
    {
        HM_LOG(XML_RIDICULOUS, "definition ", X::kElementName);
        Def d = X::defaults();
        bindKnobs(ngb, *this, d, X::kKnobs);
        static_cast<const X&>(*this).resolveSettings(ngb, d, where);
        return d;
    }

    // The definitions of every X in element's subtree, in document order.
    static std::vector<Def> collect(const util::xml::Node& element, const NodeGraphBuilder& ngb,
                                    const std::string& where)
    {
        std::vector<Def> defs;
        for (const util::xml::Node* n : element.nodesNamed(X::kElementName))
            if (const auto* x = dynamic_cast<const X*>(n))
                defs.push_back(x->definition(ngb, where));
        return defs;
    }

    // The definition of the first X in element's subtree; none when there is none.
    static std::optional<Def> first(const util::xml::Node& element, const NodeGraphBuilder& ngb,
                                    const std::string& where)
    {
        if (const auto* x = dynamic_cast<const X*>(element.firstNamed(X::kElementName)))
            return x->definition(ngb, where);
        return std::nullopt;
    }

    // The defaults of the hooks; X declares its own where it has any.
    static constexpr std::array<KnobField<Def>, 0> kKnobs{};
    static Def defaults() { return Def(); }
    static void declareChildren(util::xml::NodeFactoryTable&) {}
    void resolveSettings(const NodeGraphBuilder&, Def&, const std::string&) const {}

protected:
    DefinitionElement()
    {
        this->initFactories([](util::xml::NodeFactoryTable& t) {
            declareKnobChildren(t, X::defaults(), X::kKnobs);
            X::declareChildren(t);
        });
    }
};

} // namespace hm
