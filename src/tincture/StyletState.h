#pragma once
// Per stylet of a recipe package: whether it takes part in rendering, whether its
// panel is expanded, whether it is the one the user works on and with which knob.

#include <string>

namespace hm {

struct StyletState {
    bool shown = false;
    bool expanded = false;
    bool current = false;
    std::string currentKnob;
};

} // namespace hm
