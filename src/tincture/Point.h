#pragma once
// A pair of signed 32-bit integers: a position, a tile size, a tile multiplier or an
// image size.  A plain value; safe on any thread.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace hm {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

// "(%d,%d)": the form every engine log line prints points in.
std::string formatPoint(const Point& p);
std::ostream& operator<<(std::ostream& os, const Point& p);

} // namespace hm
