/*
 * Answers whether a severity is logged by asking a facility group, which init sets to level 0 and
 * uninit shuts.
 */
#include "util/log/FrontEndHooks.h"

#include "util/log/FacilityGroup.h"

namespace hm::logging {

int pantheios_fe_init(void*, void** token)
{
    FacilityGroup& group = FacilityGroup::instance();
    group = FacilityGroup(0);
    if (token != nullptr)
        *token = &group;
    return 0;
}

void pantheios_fe_uninit(void*)
{
    // A statement's level is at least 0, so a threshold of -1 refuses them all.
    FacilityGroup::instance() = FacilityGroup(-1);
}

const char* pantheios_fe_getProcessIdentity(void*)
{
    return "unknown";
}

int pantheios_fe_isSeverityLogged(void* token, int severity, int)
{
    const FacilityGroup* group = token != nullptr ? static_cast<const FacilityGroup*>(token) : &FacilityGroup::instance();
    return group->admits(severity) ? 1 : 0;
}

} // namespace hm::logging
