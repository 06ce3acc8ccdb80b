#pragma once
// One line of the list of available blueprints: the identifier by which
// Engine::getBlueprint finds the blueprint, with its display name and kind.

#include "tincture/BlueprintInfo.h"

#include <string>

namespace hm {

struct BlueprintEntry {
    std::string id;
    BlueprintInfo info;
};

} // namespace hm
