/*
 * Accepts five describing children, each kept as text, so a version is not parsed as a number.
 */
#include "tincture/xml/InfoNode.h"

#include "tincture/xml/StrNode.h"

namespace hm {

InfoNode::InfoNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) {
        for (const char* name : {"name", "version", "tag", "category", "description"})
            t[name] = util::xml::makeNode<StrNode>;
    });
}

} // namespace hm
