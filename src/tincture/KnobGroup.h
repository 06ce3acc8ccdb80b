#pragma once
// The knobs of one stylet, by name (exact, byte for byte), in order.  A stylet's group
// is named by the stylet's id; the groups of a recipe as RecipeBlueprint says.

#include "tincture/Knob.h"

#include <string>
#include <vector>

namespace hm {

struct KnobGroup {
    KnobGroup() = default;
    explicit KnobGroup(std::string n) : name(std::move(n)) {}

    // The first knob of that name; Knob::NotFound when there is none.
    Knob& find(const std::string& knobName);
    const Knob& find(const std::string& knobName) const;
    // An existing knob of that name gets the value (keeping its label and place);
    // otherwise a knob sharing the value is appended.
    void set(const std::string& knobName, const std::string& label, KnobValuePtr value);
    void add(const Knob& knob) { set(knob.name, knob.label, knob.value); }
    // Same name, cloned knobs: nothing is shared with this group.
    KnobGroup clone() const;

    std::string name;
    std::vector<Knob> knobs;
};

} // namespace hm
