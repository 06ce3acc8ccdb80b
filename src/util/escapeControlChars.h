#pragma once
// One-line form of a text for logs and messages: backslash, line feed, carriage
// return, tab and form feed become \\ \n \r \t \f; every other byte passes unchanged.
// There is no reverse.  Pure function, any thread.

#include <string>

namespace hm::util {

std::string escapeControlChars(std::string s);

// The same for a terminal: every other control byte (below 0x20, and 0x7f) becomes
// \xNN as well, so that no text from outside (a file name, a server's answer) can steer
// the terminal or window it is shown in.  Bytes of 0x80 and above pass.
std::string escapeEveryControlChar(const std::string& s);

} // namespace hm::util
