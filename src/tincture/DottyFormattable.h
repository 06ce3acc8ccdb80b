#pragma once
// Describes a node for a graph drawing (dot language).  Pure queries over an immutable
// node; safe on any thread.

#include <string>

namespace hm {

class DottyFormattable {
public:
    virtual ~DottyFormattable() = default;
    // A dot identifier unique to the object.
    virtual std::string dotId() const = 0;
    virtual std::string dotLabel() const = 0;
    // Empty unless the node class names a shape.
    virtual std::string dotShape() const = 0;
    virtual std::string dotAttributes() const = 0;
};

} // namespace hm
