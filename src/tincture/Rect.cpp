/*
 * Prints a rectangle as text, with the stream operator going through the same formatter.
 */
#include "tincture/Rect.h"

#include <cstdio>
#include <ostream>

namespace hm {

std::string formatRect(const Rect& r)
{
    // Four numbers of at most 11 characters plus 5 marks make 49, so 64 bytes suffice.
    char text[64];
    int n = std::snprintf(text, sizeof text, "(%d,%d;%d,%d)", r.x0, r.y0, r.x1, r.y1);
    return std::string(text, static_cast<std::size_t>(n));
}

std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << formatRect(r); }

} // namespace hm
