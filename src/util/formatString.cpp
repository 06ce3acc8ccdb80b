/*
 * Formats on the stack first and repeats on the heap, from a copied argument list, only when the
 * text is too long.
 */
#include "util/formatString.h"

#include <cstdio>
#include <vector>

namespace hm::util {

std::string formatString(const char* fmt, va_list ap)
{
    char small[256];
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return {};
    }
    // n leaves out the terminating null, so 255 characters fit and 256 don't.
    if (std::size_t(n) < sizeof small) {
        va_end(again);
        return std::string(small, std::size_t(n));
    }
    std::vector<char> text(std::size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    return std::string(text.data(), std::size_t(n));
}

} // namespace hm::util
