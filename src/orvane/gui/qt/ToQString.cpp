/*
 * Measures up to the first NUL, so "ab\0cd" held as five bytes gives "ab".
 */
#include "orvane/gui/qt/ToQString.h"

#include <cstring>

namespace hm {

QString toQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.c_str(), static_cast<qsizetype>(std::strlen(utf8.c_str())));
}

} // namespace hm
