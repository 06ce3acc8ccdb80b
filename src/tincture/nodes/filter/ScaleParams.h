#pragma once
// The parameters of a Scale node: its id and the output size in pixels.

#include <cstdint>
#include <string>

namespace hm {

struct ScaleParams {
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace hm
