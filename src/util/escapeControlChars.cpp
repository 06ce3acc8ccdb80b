/*
 * Turns control characters into visible escapes by successive whole-string replacements, then, for
 * the stricter form, by a byte-wise pass over that result.
 */
#include "util/escapeControlChars.h"

#include <boost/algorithm/string/replace.hpp>

#include <cstdio>

namespace hm::util {

std::string escapeControlChars(std::string s) {
    // The backslash goes first so that the escapes added below are not doubled.
    boost::algorithm::replace_all(s, "\\", "\\\\");
    boost::algorithm::replace_all(s, "\n", "\\n");
    boost::algorithm::replace_all(s, "\r", "\\r");
    boost::algorithm::replace_all(s, "\t", "\\t");
    boost::algorithm::replace_all(s, "\f", "\\f");
    return s;
}

std::string escapeEveryControlChar(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : escapeControlChars(s)) {
        // Unsigned, because a negative char from 0x80 up would otherwise count as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            // Holds backslash, x, two digits and the terminating zero: byte 0x1b becomes \x1b.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace hm::util
