#pragma once
// The GUI's conversion of UTF-8 standard strings.

#include <QString>

#include <string>

namespace hm {

// The string's text up to its first NUL character, read as UTF-8.
QString toQString(const std::string& utf8);

} // namespace hm
