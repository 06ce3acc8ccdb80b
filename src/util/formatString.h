#pragma once
// printf formatting into a string of whatever length the text takes: messages that
// hold a path or a library's own words are never cut.  Any thread.

#include <cstdarg>
#include <string>

namespace hm::util {

// The arguments of `ap` are consumed as by vsnprintf; an encoding error gives "".
std::string formatString(const char* fmt, va_list ap);

} // namespace hm::util
