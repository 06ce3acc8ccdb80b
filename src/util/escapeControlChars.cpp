#include "util/escapeControlChars.h"

#include <boost/algorithm/string/replace.hpp>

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

} // namespace hm::util
