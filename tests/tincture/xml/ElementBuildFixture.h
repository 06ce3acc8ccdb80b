#pragma once
// Builds stylet "s" (its nodes: an input "in", the given elements, and an output of the
// input) over a source named "input"; the elements' nodes are then found by id.

#include "tincture/nodes/SourceNamed.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace hm::test {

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
