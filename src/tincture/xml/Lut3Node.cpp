/*
 * Looks up the named cube definition at build time and lets the filter's parameters share it,
 * turning a failed lookup or decoding into an error that names this element.
 */
#include "tincture/xml/Lut3Node.h"

#include "tincture/xml/Lut3DefNode.h"
#include "tincture/xml/StyletDocument.h"

#include <stdexcept>

namespace hm {

void Lut3Node::resolveSettings(const NodeGraphBuilder& ngb, Lut3DParams& p) const
{
    if (lutsource.empty())
        throw std::runtime_error(describe(ngb) + " has no lutsource");
    const Lut3DefNode* def = ngb.root() != nullptr ? ngb.root()->lut3Def(lutsource) : nullptr;
    if (def == nullptr)
        throw std::runtime_error(describe(ngb) + " lutsource=\"" + lutsource + "\" names no lut3def");
    try {
        // Called only to force the decoding here, where a failure can still be reported with the
        // element and the file.
        def->definition->cube();
    } catch (const std::exception& e) {
        throw std::runtime_error(describe(ngb) + ": " + e.what() + " (<lut3def id=\"" + lutsource + "\"> in " +
                                 def->file + ")");
    }
    p.lutsrc = def->definition;
}

} // namespace hm
