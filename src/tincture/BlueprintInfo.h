#pragma once
// What a blueprint is called and what kind it is: "stylet" for stylets read from
// stylet files, empty for recipes.

#include <string>

namespace hm {

struct BlueprintInfo {
    BlueprintInfo() = default;
    // Not explicit: a display name alone makes an info of empty kind.
    BlueprintInfo(std::string n, std::string k = {}) : name(std::move(n)), kind(std::move(k)) {}

    std::string name;
    std::string kind;
};

} // namespace hm
