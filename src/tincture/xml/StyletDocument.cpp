/*
 * Builds the element tree of one stylet file and answers lookups on it. read pulls nodes from the
 * reader and, at a stylets or luts element, adds a child and passes it the same reader to go on
 * from there. The two lookups then search the finished tree.
 */
#include "tincture/xml/StyletDocument.h"

#include "tincture/xml/Lut3DefNode.h"
#include "tincture/xml/LutsNode.h"
#include "tincture/xml/StyletNode.h"
#include "tincture/xml/StyletsNode.h"
#include "util/xml/NodeReader.h"

namespace hm {

// The child joins the tree before it reads, so that what it completed before an
// error stays there.
template <class T>
void StyletDocument::readChild(util::xml::XmlReader& reader)
{
    children.push_back(new T);
    // The cast holds because back() is the T just pushed.
    static_cast<T&>(children.back()).read(reader);
}

int StyletDocument::read(util::xml::XmlReader& reader)
{
    try {
        for (;;) {
            const int result = reader.read();
            // 1 means a node was read and 0 the end of the document; a negative result goes back
            // to the caller unchanged.
            if (result != 1)
                return result < 0 ? result : 0;
            util::xml::logReadNode(reader);
            // An element of another name is not skipped as a whole: the loop goes on into its
            // children, so a luts nested in it is still found.
            if (reader.nodeType() != XML_READER_TYPE_ELEMENT)
                continue;
            const std::string name = reader.name();
            if (name == "stylets")
                readChild<StyletsNode>(reader);
            else if (name == "luts")
                readChild<LutsNode>(reader);
        }
    } catch (const std::exception& e) {
        // Control falls through to return 0, so a caller tells a partial tree from a whole one by
        // failure(), not by the result.
        failure_ = std::string("read failed: ") + e.what();
    } catch (...) {
        failure_ = "read failed";
    }
    return 0;
}

std::vector<const StyletNode*> StyletDocument::styletNodes() const
{
    std::vector<const StyletNode*> stylets;
    for (const util::xml::Node& child : children)
        if (child.elementName() == "stylets") {
            for (const util::xml::Node* n : child.nodesNamed("stylet"))
                stylets.push_back(static_cast<const StyletNode*>(n));
            // Stops at the first stylets element even when it holds no stylet.
            break;
        }
    return stylets;
}

const Lut3DefNode* StyletDocument::lut3Def(const std::string& id) const
{
    for (const util::xml::Node& child : children)
        if (child.elementName() == LutsNode::kElementName) {
            for (const util::xml::Node* n : child.nodesNamed(Lut3DefNode::kElementName)) {
                // A node of that name but another type gives null here and is passed over.
                const auto* def = dynamic_cast<const Lut3DefNode*>(n);
                if (def != nullptr && def->definition->id == id)
                    return def;
            }
            // An id that stands only in a second luts element is not found.
            break;
        }
    return nullptr;
}

} // namespace hm
