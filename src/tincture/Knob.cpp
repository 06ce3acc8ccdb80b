/*
 * Builds knobs that share a value or hold their own clone, and prints them.
 */
#include "tincture/Knob.h"

#include <ostream>

namespace hm {

Knob::Knob(std::string n, std::string l, const KnobValue& v)
    : name(std::move(n)), value(v.clone()), label(std::move(l))
{
}

Knob::Knob(std::string n, std::string l, KnobValuePtr v) : name(std::move(n)), value(std::move(v)), label(std::move(l))
{
}

Knob Knob::clone() const { return Knob(name, label, value ? value->clone() : KnobValuePtr()); }

void printKnob(std::ostream& os, const Knob& knob)
{
    // The cast precedes any output, so a knob without a value throws with nothing written.
    const auto v = knob_cast<KnobValue>(knob);
    os << "\"" << knob.name << "\":";
    v->print(os);
}

} // namespace hm
