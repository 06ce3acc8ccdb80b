#pragma once
// One-line form of a text for logs and messages: backslash, line feed, carriage
// return, tab and form feed become \\ \n \r \t \f; every other byte passes unchanged.
// There is no reverse.  Pure function, any thread.

#include <string>

namespace hm::util {

std::string escapeControlChars(std::string s);

} // namespace hm::util
