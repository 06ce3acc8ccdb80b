#pragma once
// Builds stylet "s" of a file made in code (its nodes: an input "in", the given
// elements, and an output of the input) over a source named "input"; the elements'
// nodes are then found by id.  The file may carry a luts element.
// HeldElementGraphTest adds what a filter holds besides its name and sources (Held),
// for tables of defaults.  blueprintOfFile loads a stylet file as the editor does.

#include "tincture/KnobGroup.h"
#include "tincture/XmlBlueprintFactory.h"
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

// A stylet file with `luts` (the children of its luts element) before its stylets.
inline std::string styletFileWithLuts(const std::string& luts, const std::vector<std::string>& stylets)
{
    std::string text = styletFile(stylets);
    return text.insert(text.find("<stylets>"), "<luts>" + luts + "</luts>\n");
}

// Stylet `id` of `text` as the editor loads it: written to `path` and read by a stylet
// factory.  Null, with a test failure, when the file does not read whole.
inline BlueprintPtr blueprintOfFile(const std::string& path, const std::string& text, const std::string& id)
{
    writeText(path, text);
    XmlBlueprintFactory factory;
    factory.addFile(path);
    EXPECT_EQ(factory.readFailure(), "");
    return factory.readFailure().empty() ? factory.getBlueprint(id) : BlueprintPtr();
}

class ElementGraphTest : public ::testing::Test {
protected:
    const NodeGraphBuilder& build(const std::string& elements, const std::string& knobs = "",
                                  const std::string& luts = "")
    {
        text_ = styletFileWithLuts(luts, {stylet("s", "", knobs, "<in id=\"in\"/>" + elements + "<out source=\"in\"/>")});
        util::xml::XmlReader reader("memory.stylet", text_.data(), static_cast<int>(text_.size()));
        doc_ = std::make_unique<StyletDocument>();
        if (doc_->read(reader) != 0 || !doc_->failure().empty())
            throw std::runtime_error("read: " + doc_->failure());
        const StyletNode& s = *doc_->styletNodes().at(0);
        knobs_ = s.knobGroup("s");
        ngb_ = std::make_unique<NodeGraphBuilder>(makeSourceNamed("input"), "s", knobs_, doc_.get());
        ngb_->build(s);
        return *ngb_;
    }

    std::string text_;
    std::unique_ptr<StyletDocument> doc_;
    KnobGroup knobs_{"s"};
    std::unique_ptr<NodeGraphBuilder> ngb_;
};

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
class HeldElementGraphTest : public ElementGraphTest {
protected:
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
};

} // namespace hm::test
