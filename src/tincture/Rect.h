#pragma once
// An integer pixel rectangle; x1 and y1 are exclusive.  A rectangle whose width or
// height is 0 or less covers no pixel.  A plain value; safe on any thread.

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace hm {

struct Rect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    // 64-bit: the difference of two 32-bit coordinates need not fit in 32 bits.
    constexpr std::int64_t width() const noexcept { return std::int64_t(x1) - x0; }
    constexpr std::int64_t height() const noexcept { return std::int64_t(y1) - y0; }
    constexpr bool empty() const noexcept { return width() <= 0 || height() <= 0; }

    // `other` clamped into this rectangle.  Never leaves this rectangle and is never
    // inverted: disjoint rectangles give a zero-width or zero-height rectangle on this
    // rectangle's nearest edge.
    constexpr Rect intersect(const Rect& other) const noexcept
    {
        return {std::max(x0, std::min(other.x0, x1)), std::max(y0, std::min(other.y0, y1)),
                std::max(x0, std::min(other.x1, x1)), std::max(y0, std::min(other.y1, y1))};
    }

    // This rectangle lies inside `other`.
    constexpr bool within(const Rect& other) const noexcept
    {
        return x0 >= other.x0 && y0 >= other.y0 && other.x1 >= x1 && other.y1 >= y1;
    }

    // x or y limited to the rectangle's columns or rows (x0 .. x1 - 1, y0 .. y1 - 1): the
    // edge repetition of the neighbourhood filters.  The rectangle must not be empty.
    constexpr std::int32_t clampX(std::int64_t x) const noexcept
    {
        return std::int32_t(std::clamp<std::int64_t>(x, x0, std::int64_t(x1) - 1));
    }
    constexpr std::int32_t clampY(std::int64_t y) const noexcept
    {
        return std::int32_t(std::clamp<std::int64_t>(y, y0, std::int64_t(y1) - 1));
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// "(%d,%d;%d,%d)" with x0, y0, x1, y1: the form every engine log line prints rectangles in.
std::string formatRect(const Rect& r);
std::ostream& operator<<(std::ostream& os, const Rect& r);

} // namespace hm
