#pragma once
// The value of a stylet parameter (a knob): a bounded number (NumberVal) or a list of
// curve points (PointListVal).  Always held through a boost::shared_ptr; a Knob copied
// by value shares it, Knob::clone does not.
//
// Threads: values are built while a stylet is read or a graph is built and only read
// while a graph runs; a caller that changes a value (the recipe reader, the editor)
// does so on its own copy, before handing it to a run.

#include <boost/shared_ptr.hpp>

#include <iosfwd>

namespace hm {

struct KnobValue {
    virtual ~KnobValue() = default;
    // The value as text; the base writes nothing.
    virtual void print(std::ostream& os) const;
    // A new, independent value of the same dynamic type.
    virtual boost::shared_ptr<KnobValue> clone() const = 0;
    // Copies the content of other, which must be of the same kind (the kinds say what
    // they throw otherwise; the receiver is then unchanged).
    virtual void assign(const KnobValue& other) = 0;
};

using KnobValuePtr = boost::shared_ptr<KnobValue>;

} // namespace hm
