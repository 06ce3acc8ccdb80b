#pragma once
// The settings that a stylet file names by a word (a blend mode, an output channel, a
// colour type): each word of an element's vocabulary with the number it stands for.
// Any thread.

#include <cstdint>
#include <span>
#include <string>

namespace hm {

struct SettingName {
    const char* name;
    std::int32_t value;
};

// The value of the first entry whose name equals text exactly (case and blanks count);
// dflt when none does.
std::int32_t settingNamed(const std::string& text, std::span<const SettingName> names, std::int32_t dflt);

} // namespace hm
