/*
 * Scans the caller's table from the front, comparing characters rather than pointers.
 */
#include "tincture/xml/settingNamed.h"

namespace hm {

std::int32_t settingNamed(const std::string& text, std::span<const SettingName> names, std::int32_t dflt)
{
    for (const SettingName& n : names)
        if (text == n.name)
            return n.value;
    return dflt;
}

} // namespace hm
