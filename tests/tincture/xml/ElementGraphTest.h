#pragma once
// Builds stylet "s" of a file made in code (its nodes: an input "in", the given
// elements, and an output of the input) over a source named "input"; the elements'
// nodes are then found by id.  The file may carry a luts element.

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

// A stylet file with `luts` (the children of its luts element) before its stylets.
inline std::string styletFileWithLuts(const std::string& luts, const std::vector<std::string>& stylets)
{
    std::string text = styletFile(stylets);
    return text.insert(text.find("<stylets>"), "<luts>" + luts + "</luts>\n");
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

} // namespace hm::test
