#pragma once
// Builds stylet "s" (its nodes: an input "in", the given elements, and an output of the
// input) over a source named "input"; the elements' nodes are then found by id.  And the
// knob an element makes of a literal child, for filters put together by hand.

#include "tincture/NumberVal.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"

#include <boost/pointer_cast.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace hm::test {

// A clone of dflt holding x, given in range units.
inline Knob literal(const Knob& dflt, double x)
{
    Knob k = dflt.clone();
    boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(k))->setFromRange(x);
    return k;
}

class ElementBuildFixture : public ::testing::Test {
protected:
    const NodeGraphBuilder& build(const std::string& elements, const std::string& knobs = "")
    {
        text_ = styletFile({stylet("s", "", knobs, "<in id=\"in\"/>" + elements + "<out source=\"in\"/>")});
        util::xml::XmlReader reader("memory.stylet", text_.data(), static_cast<int>(text_.size()));
        doc_ = std::make_unique<StyletDocument>();
        if (doc_->read(reader) != 0 || !doc_->failure().empty())
            throw std::runtime_error("read: " + doc_->failure());
        const StyletNode& stylet = *doc_->styletNodes().at(0);
        knobs_ = stylet.knobGroup("s");
        ngb_ = std::make_unique<NodeGraphBuilder>(makeSourceNamed("input"), "s", knobs_, doc_.get());
        ngb_->build(stylet);
        return *ngb_;
    }

    std::string text_;
    std::unique_ptr<StyletDocument> doc_;
    KnobGroup knobs_{"s"};
    std::unique_ptr<NodeGraphBuilder> ngb_;
};

} // namespace hm::test
