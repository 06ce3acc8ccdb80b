/*
 * Gives points their text form; the stream operator goes through the same formatter.
 */
#include "tincture/Point.h"

#include <cstdio>
#include <ostream>

namespace hm {

std::string formatPoint(const Point& p)
{
    // The longest text, two times "-2147483648" with punctuation, has 25 characters.
    char text[32];
    int n = std::snprintf(text, sizeof text, "(%d,%d)", p.x, p.y);
    return std::string(text, static_cast<std::size_t>(n));
}

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << formatPoint(p); }

} // namespace hm
