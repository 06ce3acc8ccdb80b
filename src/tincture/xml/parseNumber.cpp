/*
 * Converts a whole text to one finite double with std::from_chars, or throws BadNumber.
 */
#include "tincture/xml/parseNumber.h"

#include <charconv>
#include <cmath>

namespace hm {

double parseNumber(const std::string& text, const std::string& where)
{
    const char* first = text.data();
    const char* const last = first + text.size();
    // from_chars takes no plus sign; the files may carry one.
    if (last - first > 1 && *first == '+' && first[1] != '-')
        ++first;
    double value = 0;
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so "1.5x" ends short of last; it also
    // parses "inf" and "nan", which isfinite turns away.
    if (first == last || r.ec != std::errc() || r.ptr != last || !std::isfinite(value))
        throw BadNumber("bad number \"" + text + "\" in " + where);
    return value;
}

} // namespace hm
