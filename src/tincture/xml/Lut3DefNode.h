#pragma once
// <lut3def id=".." grid=".." format="..">payload</lut3def> in a file's <luts>: a colour
// cube for the <lut3> elements of the file's stylets.  grid is a whole number
// (parseNumber; a fraction or a number beyond 32 bits fails the read, an absent grid
// is 0); format is kept, not interpreted; the text is the Base64 payload.
//
// Reading only keeps the four in one Lut3Def, which every build and every clone of the
// element shares: the cube is decoded on its first use and its outcome kept, so a bad
// payload or a grid other than 32 fails every build that uses it with the same error.
// Written back as id, grid and format; the payload is not written.  The element keeps
// the name of the file it was read from, so that a build refusing the cube can say
// where it stands.
//
// Threads: read on one thread; then any number of builds may share the definition.

#include "tincture/nodes/filter/Lut3Def.h"
#include "tincture/xml/MyNode.h"
#include "util/xml/XmlReader.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <ostream>

namespace hm {

class Lut3DefNode : public MyNode {
public:
    static constexpr const char* kElementName = "lut3def";

    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return kElementName; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<Lut3DefNode>(*this); }
    void printAttributes(std::ostream& os) const override;

    // Never null once read.
    Lut3DefPtr definition = boost::make_shared<const Lut3Def>("", "", 0, "");
    std::string file;  // the reader's url
};

} // namespace hm
