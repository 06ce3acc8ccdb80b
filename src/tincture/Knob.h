#pragma once
// A named stylet parameter with its shared value.  Copying a Knob shares the value
// (a filter built from a stylet follows the stylet's knob that way); clone does not.

#include "tincture/KnobCastFailed.h"
#include "tincture/KnobValue.h"
#include "tincture/NotFound.h"

#include <boost/core/demangle.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <string>
#include <typeinfo>

namespace hm {

struct Knob {
    // KnobGroup::find's error: "KnobGroup not found: " + name.
    struct NotFound : hm::NotFound {
        explicit NotFound(const std::string& name) : hm::NotFound("KnobGroup", name) {}
    };

    Knob() = default;
    // Keeps its own clone of v.
    Knob(std::string name, std::string label, const KnobValue& v);
    // Shares v.
    Knob(std::string name, std::string label, KnobValuePtr v);

    // Same name and label, a clone of the value.
    Knob clone() const;

    std::string name;
    KnobValuePtr value;
    std::string label;
};

// The knob's value as a T, sharing ownership with the knob, so writing through it
// changes the value wherever it is shared.  An absent value or one of another kind
// throws KnobCastFailed "knob_cast<" + T's name + "> failed".
template <class T>
boost::shared_ptr<const T> knob_cast(const Knob& knob)
{
    boost::shared_ptr<const T> v = boost::dynamic_pointer_cast<const T>(knob.value);
    if (!v)
        throw KnobCastFailed("knob_cast<" + boost::core::demangle(typeid(T).name()) + "> failed");
    return v;
}

// The name in double quotes, ":" and the value's print.  A knob without a value throws
// KnobCastFailed.
void printKnob(std::ostream& os, const Knob& knob);

} // namespace hm
