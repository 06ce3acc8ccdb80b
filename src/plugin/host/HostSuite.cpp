#include "plugin/host/HostSuite.h"

#include "plugin/host/PSWrapperError.h"
#include "util/Assert.h"

#include <string>

namespace hm {

const void* acquireSuite(SPBasicSuite* basic, const char* name, std::int32_t version)
{
    HM_ASSERT(basic != nullptr);
    const void* procs = nullptr;
    const HostSPErr r = basic->AcquireSuite(name, version, &procs);
    if (r != 0)
        throw PSWrapperError("AcquireSuite \"" + std::string(name) + "\" " + std::to_string(version) +
                                 " failed: " + std::to_string(r),
                             r);
    HM_ASSERT(procs != nullptr);
    return procs;
}

} // namespace hm
