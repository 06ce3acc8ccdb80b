#pragma once
// A knob's value is absent or of another kind than asked for.

#include <stdexcept>
#include <string>

namespace hm {

struct KnobCastFailed : std::runtime_error {
    explicit KnobCastFailed(const std::string& what) : std::runtime_error(what) {}
    explicit KnobCastFailed(const char* what) : std::runtime_error(what) {}
};

} // namespace hm
