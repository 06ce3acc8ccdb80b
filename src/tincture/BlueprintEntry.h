#pragma once
// One line of the list of available blueprints: the identifier by which
// Engine::getBlueprint finds the blueprint, and a text for people.

#include <string>

namespace hm {

struct BlueprintEntry {
    std::string identifier;
    std::string description;
};

} // namespace hm
