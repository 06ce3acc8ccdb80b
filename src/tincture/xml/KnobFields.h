#pragma once
// The knob fields of a parameter record that an element's number children set, shared
// by the filter elements (FilterElement) and the definition elements they hold
// (DefinitionElement): one NumNode child per field, named like the field's default
// knob, and every field bound anew on each build (NGB::knobChild).
//
// Threads: declareKnobChildren runs under the child table's once-only guard;
// bindKnobs only reads the element tree.

#include "tincture/Knob.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/NumNode.h"
#include "util/xml/NodeFactory.h"

namespace hm {

template <class Params>
using KnobField = Knob Params::*;

template <class Params, class Fields>
void declareKnobChildren(util::xml::NodeFactoryTable& t, const Params& defaults, const Fields& fields)
{
    for (const KnobField<Params> field : fields)
        t[(defaults.*field).name] = util::xml::makeNode<NumNode>;
}

// Replaces each field of p by the knob that element's children select, p's own knob
// being the default.
template <class Params, class Fields>
void bindKnobs(const NodeGraphBuilder& ngb, const util::xml::Node& element, Params& p, const Fields& fields)
{
    for (const KnobField<Params> field : fields)
        p.*field = ngb.knobChild(element, p.*field);
}

// As bindKnobs, for fields that index a table: literals clamped into the default's range.
template <class Params, class Fields>
void bindTableKnobs(const NodeGraphBuilder& ngb, const util::xml::Node& element, Params& p, const Fields& fields)
{
    for (const KnobField<Params> field : fields)
        p.*field = ngb.tableKnobChild(element, p.*field);
}

} // namespace hm
