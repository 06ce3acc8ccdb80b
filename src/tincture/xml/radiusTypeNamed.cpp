/*
 * Turns the radius_type word into its number through settingNamed, with 0 as the fallback.
 */
#include "tincture/xml/radiusTypeNamed.h"

#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kRadiusTypes[] = {{"relative", 0}, {"absolute", 1}};

} // namespace

std::int32_t radiusTypeNamed(const std::string& text) { return settingNamed(text, kRadiusTypes, 0); }

} // namespace hm
