/*
 * Holds a blueprint's identity and what its subclasses share: printing, and graph building over a
 * named input, which ends in the subclass's buildGraph.
 */
#include "tincture/Blueprint.h"

#include "tincture/nodes/SourceNamed.h"

#include <ostream>

namespace hm {

Blueprint::Blueprint(std::string i, BlueprintInfo in) : id(std::move(i)), info(std::move(in)) {}

Blueprint::~Blueprint() = default;

void Blueprint::print(std::ostream& os) const
{
    os << "Blueprint(id=" << id << ", at=\"" << info.name << "\" (" << info.kind << "))";
}

NodeGraphPtr Blueprint::buildGraphWithInput(const KnobGroupVector& groups) const
{
    return buildGraph(groups, makeSourceNamed("IN"));
}

std::ostream& operator<<(std::ostream& os, const Blueprint& blueprint)
{
    // A virtual call, so a subclass's own print is used.
    blueprint.print(os);
    return os;
}

} // namespace hm
