#pragma once
// What every filter element of a stylet's nodes shares, once for each element class X
// (CRTP: X derives from FilterElement<X, Params>).  An element is its declaration:
//
//   class BlurNode : public FilterElement<BlurNode, BlurParams> {
//   public:
//       using Filter = Blur;                           // built with (params, sources...)
//       static constexpr const char* kElementName = "blur";
//       static constexpr SourceAttribute kSources[] = {{"source", true}};
//       static constexpr KnobField<BlurParams> kKnobs[] = {&BlurParams::radius, ...};
//       // a source that must be of one kind: {"histogram", true, kSourceOf<Histogram>("histogram")}
//       // optional: static void declareChildren(NodeFactoryTable&) for text and
//       //   nested children; void readAttributes(XmlReader&) for attribute settings
//       //   and void printSettings(std::ostream&) const to write them back;
//       //   void resolveSettings(const NGB&, BlurParams&) const for child-text settings
//       //   and nested definitions (DefinitionElement); an error it raises ends the
//       //   build, naming the element with describe(ngb).
//   };
//
// The base builds X's child table once (a NumNode child per knob field, named like its
// default knob, plus declareChildren), reads "id" into params.name and the source
// attributes, then the children; writes id and the sources back; on each build copies
// params, names the copy "<stylet id>/<id>", binds every knob field (NGB::knobChild),
// constructs the Filter with empty sources and registers it; when plumbed, sets
// source k of the filter to the node that source attribute k names.
//
// An element without a parameter record uses NoParams (its id only) and a Filter
// built with (name, sources...).
//
// Threads: as PlumbedNode; the child table is built under a once-only guard.

#include "tincture/Knob.h"
#include "tincture/xml/KnobFields.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/PlumbedNode.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/NodeReader.h"

#include <boost/make_shared.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace hm {

struct SourceAttribute {
    const char* name;
    bool required;
    PlumbedNode::SourceKind kind{};
};

// The SourceKind of a source that must be a T (a Histogram, a LutProvider, ...).
template <class T>
bool isNodeOf(const PixelNode& node)
{
    return dynamic_cast<const T*>(&node) != nullptr;
}
template <class T>
constexpr PlumbedNode::SourceKind kSourceOf(const char* kind)
{
    return {kind, &isNodeOf<T>};
}

// The record of an element whose filter takes only its name.
struct NoParams {
    std::string name;
};

template <class X, class Params = NoParams>
class FilterElement : public PlumbedNode, public util::xml::NodeReader<X> {
public:
    int read(util::xml::XmlReader& reader)
    {
        params.name = reader.getAttribute("id");
        for (std::size_t k = 0; k < sourceCount(); ++k)
            sources[k] = reader.getAttribute(X::kSources[k].name);
        self().readAttributes(reader);
        const int result = this->readNode(reader);
        HM_LOG(XML_RIDICULOUS, "</", X::kElementName, "> id=", params.name, " ", X::kSources[0].name, "=", sources[0]);
        return result;
    }

    std::string elementName() const override { return X::kElementName; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<X>(self()); }
    void printAttributes(std::ostream& os) const override
    {
        os << " id=\"" << params.name << "\"";
        for (std::size_t k = 0; k < sourceCount(); ++k)
            os << " " << X::kSources[k].name << "=\"" << sources[k] << "\"";
        self().printSettings(os);
    }

    std::vector<SourceRef> sourceRefs() const override
    {
        std::vector<SourceRef> refs;
        for (std::size_t k = 0; k < sourceCount(); ++k)
            refs.push_back({X::kSources[k].name, sources[k], X::kSources[k].required, X::kSources[k].kind});
        return refs;
    }

    void pixelNode(NodeGraphBuilder& ngb) const override
    {
        HM_LOG(XML_RIDICULOUS, "pixelNode ", X::kElementName);
        Params p = params;
        p.name = ngb.styletId() + "/" + params.name;
        bindKnobs(ngb, *this, p, X::kKnobs);
        self().resolveSettings(ngb, p);
        ngb.addNode(params.name, *this, makeFilter(p));
    }

    const std::string* registeredId() const override { return &params.name; }

    void plumb(NodeGraphBuilder& ngb) const override
    {
        const auto node = ngb.template selfNode<typename X::Filter>(params.name);
        HM_ASSERT(node);
        for (std::size_t k = 0; k < sourceCount(); ++k)
            node->setSource(static_cast<int>(k), ngb.sourceNode(sources[k]));
    }

    // How a build's refusal names this element: stylet "<stylet id>": <name id="<id>">.
    std::string describe(const NodeGraphBuilder& ngb) const { return ngb.describe(X::kElementName, params.name); }

    Params params;
    std::vector<std::string> sources;  // one per X::kSources

    // The defaults of the hooks; X declares its own where it has any.
    static constexpr std::array<KnobField<Params>, 0> kKnobs{};
    static void declareChildren(util::xml::NodeFactoryTable&) {}
    void readAttributes(util::xml::XmlReader&) {}
    void printSettings(std::ostream&) const {}
    void resolveSettings(const NodeGraphBuilder&, Params&) const {}

protected:
    static constexpr std::size_t sourceCount() { return std::size(X::kSources); }

    FilterElement() : sources(sourceCount())
    {
        this->initFactories([](util::xml::NodeFactoryTable& t) {
            declareKnobChildren(t, Params(), X::kKnobs);
            X::declareChildren(t);
        });
    }

private:
    const X& self() const noexcept { return static_cast<const X&>(*this); }
    X& self() noexcept { return static_cast<X&>(*this); }

    PixelNodePtr makeFilter(const Params& p) const
    {
        using Filter = typename X::Filter;
        std::array<ConstPixelNodePtr, sourceCount()> empty{};
        return std::apply(
            [&](auto&... s) -> PixelNodePtr {
                if constexpr (std::is_same_v<Params, NoParams>)
                    return boost::make_shared<Filter>(p.name, s...);
                else
                    return boost::make_shared<Filter>(p, s...);
            },
            empty);
    }
};

} // namespace hm
