#pragma once
// An element holding text, under whatever tag it was read (one class serves every text
// child: name, rgb, mode, ...).  Written back on one line: <name>text</name>.

#include "tincture/xml/MyNode.h"
#include "util/xml/XmlReader.h"

#include <string>

namespace hm {

class StrNode : public MyNode {
public:
    StrNode() = default;

    // name = the tag, text = the element's text; returns the text reader's result.
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return name; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<StrNode>(*this); }
    std::ostream& printOpen(std::ostream& os, const std::string& indent) const override;
    void printClose(std::ostream&, const std::string&) const override {}

    // The empty text element that lookups fall back to.
    static const StrNode& empty();
    // The text of the first element named `name` in element's subtree (the element
    // itself first); "" when there is none or it is not a text element.
    static const std::string& textOf(const util::xml::Node& element, const std::string& name);

    std::string name;
    std::string text;
};

} // namespace hm
