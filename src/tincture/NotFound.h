#pragma once
// A named stylet, knob or node is missing: what + " not found: " + name.  Lookups
// derive their own errors from it.

#include <stdexcept>
#include <string>

namespace hm {

struct NotFound : std::runtime_error {
    NotFound(const std::string& what, const std::string& name) : std::runtime_error(what + " not found: " + name) {}
};

} // namespace hm
