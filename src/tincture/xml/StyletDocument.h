#pragma once
// The root of one stylet file's element tree (written back as <hm>): every luts and
// stylets element found while walking the document, in document order, whatever the
// document element is called.
//
// read walks the whole document.  A reader error (not well-formed XML, a refused
// include) gives -1.  An exception inside an element (a bad number, ...) ends the read
// with the elements completed before it kept in the tree and its text in failure();
// read then gives 0, as at a normal end.
//
// Built on one thread, then only read: any number of threads may then ask it.

#include "tincture/xml/MyNode.h"
#include "util/xml/XmlReader.h"

#include <string>
#include <vector>

namespace hm {

class Lut3DefNode;
class StyletNode;

class StyletDocument : public MyNode {
public:
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return "hm"; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<StyletDocument>(*this); }

    // The stylet elements under the first stylets element, in document order.
    std::vector<const StyletNode*> styletNodes() const;
    // The first lut3def with this id (exactly) in the first luts element; null when none.
    const Lut3DefNode* lut3Def(const std::string& id) const;
    // Why the read stopped part-way; "" when it did not.
    const std::string& failure() const noexcept { return failure_; }

private:
    template <class T>
    void readChild(util::xml::XmlReader& reader);

    std::string failure_;
};

} // namespace hm
