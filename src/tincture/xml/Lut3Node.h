#pragma once
// <lut3 id=".." source=".." lutsource=".."/>: a Lut3D of its source through the colour
// cube of the <lut3def> whose id is lutsource, in its own file's first <luts>
// (StyletDocument::lut3Def under the builder's root).  The build fails naming this
// element when lutsource is empty, names no definition, or names one whose cube does
// not decode or whose grid is not 32 (with the cube's message, the definition and its
// file; the outcome is kept, so every build fails alike).  The filter shares the definition.  No parameters, no children.

#include "tincture/nodes/filter/Lut3D.h"
#include "tincture/xml/FilterElement.h"

#include <ostream>
#include <string>

namespace hm {

class Lut3Node : public FilterElement<Lut3Node, Lut3DParams> {
public:
    using Filter = Lut3D;
    static constexpr const char* kElementName = "lut3";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    Lut3Node() = default;

    void readAttributes(util::xml::XmlReader& reader) { lutsource = reader.getAttribute("lutsource"); }
    void printSettings(std::ostream& os) const { os << " lutsource=\"" << lutsource << "\""; }
    void resolveSettings(const NodeGraphBuilder& ngb, Lut3DParams& p) const;

    std::string lutsource;
};

} // namespace hm
