/*
 * Finds knobs by a linear scan in order, so among duplicate names both find and set act on the
 * first.
 */
#include "tincture/KnobGroup.h"

#include <algorithm>

namespace hm {

const Knob& KnobGroup::find(const std::string& knobName) const
{
    const auto i = std::find_if(knobs.begin(), knobs.end(), [&](const Knob& k) { return k.name == knobName; });
    if (i == knobs.end())
        throw Knob::NotFound(knobName);
    return *i;
}

Knob& KnobGroup::find(const std::string& knobName)
{
    // Casting const away is legal here, since this overload runs only on a non-const group.
    return const_cast<Knob&>(static_cast<const KnobGroup&>(*this).find(knobName));
}

void KnobGroup::set(const std::string& knobName, const std::string& label, KnobValuePtr value)
{
    for (Knob& k : knobs)
        if (k.name == knobName) {
            // Swaps the pointer, not the content: knobs elsewhere that share the old value keep
            // it.
            k.value = std::move(value);
            return;
        }
    knobs.emplace_back(knobName, label, std::move(value));
}

KnobGroup KnobGroup::clone() const
{
    KnobGroup copy(name);
    copy.knobs.reserve(knobs.size());
    for (const Knob& k : knobs)
        copy.knobs.push_back(k.clone());
    return copy;
}

} // namespace hm
