#pragma once
// The "radius_type" attribute of the blur elements: exactly "absolute" gives 1 (pixels
// of the full-size image), anything else, "relative" and no attribute included, 0 (a
// fraction of the image diagonal).  Any thread.

#include <cstdint>
#include <string>

namespace hm {

std::int32_t radiusTypeNamed(const std::string& text);

} // namespace hm
