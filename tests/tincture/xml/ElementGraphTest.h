#pragma once
// A fixture for the filter elements of a stylet's nodes: builds stylet "s" (an input
// "in", the given elements, and an output of the input) over a source named "input",
// so that each element's filter is then found by its id.  Held shows what a filter
// holds besides its name and sources; knobNumbers shows the numbers it reads from
// its knobs.

#include "tincture/KnobGroup.h"
#include "tincture/NumberVal.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/numberKnobValue.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"

#include <boost/pointer_cast.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>

namespace hm::test {

// The numbers the filter reads from its knobs, " name=number" each.
inline std::string knobNumbers(std::initializer_list<const Knob*> knobs)
{
    std::ostringstream os;
    for (const Knob* k : knobs)
        os << " " << k->name << "=" << numberKnobValue(*k);
    return os.str();
}

// A clone of dflt holding the literal x (in range units), as a number child gives it.
inline Knob literalKnob(const Knob& dflt, double x)
{
    Knob k = dflt.clone();
    boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(k))->setFromRange(x);
    return k;
}

// An element without children, the type of the filter it builds and what that holds.
struct DefaultCase {
    std::string element;
    std::string type;
    std::string held;
};

template <std::string (*Held)(const PixelNodePtr&)>
class ElementGraphTest : public ::testing::Test {
protected:
    // A read failure throws "read: " and the document's failure; a refused build its own.
    const NodeGraphBuilder& build(const std::string& elements, const std::string& knobs = "")
    {
        text_ = styletFile({stylet("s", "", knobs, "<in id=\"in\"/>" + elements + "<out source=\"in\"/>")});
        util::xml::XmlReader reader("memory.stylet", text_.data(), static_cast<int>(text_.size()));
        doc_ = std::make_unique<StyletDocument>();
        if (doc_->read(reader) != 0 || !doc_->failure().empty())
            throw std::runtime_error("read: " + doc_->failure());
        const StyletNode& styletNode = *doc_->styletNodes().at(0);
        knobs_ = styletNode.knobGroup("s");
        ngb_ = std::make_unique<NodeGraphBuilder>(makeSourceNamed("input"), "s", knobs_, doc_.get());
        ngb_->build(styletNode);
        return *ngb_;
    }
    // Held of element "e" after building `elements`.
    std::string heldBy(const std::string& elements, const std::string& knobs = "")
    {
        return Held(build(elements, knobs).sourceNode("e"));
    }
    // Each element, with id "e", builds a filter of its type named "s/e" holding that.
    void expectDefaults(std::span<const DefaultCase> cases)
    {
        for (const DefaultCase& c : cases) {
            const PixelNodePtr node = build(c.element).sourceNode("e");
            ASSERT_TRUE(node) << c.element;
            EXPECT_EQ(node->typeName(), c.type) << c.element;
            EXPECT_EQ(node->id(), "s/e") << c.element;
            EXPECT_EQ(Held(node), c.held) << c.element;
        }
    }

    std::string text_;
    std::unique_ptr<StyletDocument> doc_;
    KnobGroup knobs_{"s"};
    std::unique_ptr<NodeGraphBuilder> ngb_;
};

} // namespace hm::test
