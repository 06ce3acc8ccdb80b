/*
 * Acquires a suite's function table through the basic suite; a null basic suite, a nonzero result
 * or a null table raises PSWrapperError, so a returned pointer is never null.
 */
#include "plugin/host/HostSuite.h"

#include "plugin/host/PSWrapperError.h"
#include "plugin/hostapi/HostCodes.h"

#include <string>

namespace hm {

const void* acquireSuite(SPBasicSuite* basic, const char* name, std::int32_t version)
{
    // hostRefusedText recognises a failed acquisition by the opening word of this text.
    const std::string call = "AcquireSuite \"" + std::string(name) + "\" " + std::to_string(version);
    if (basic == nullptr)
        throw PSWrapperError(call + " failed: the host gave no basic suite", HOST_PARAM_ERR);
    const void* procs = nullptr;
    const HostSPErr r = basic->AcquireSuite(name, version, &procs);
    if (r != 0)
        throw PSWrapperError(call + " failed: " + std::to_string(r), r);
    if (procs == nullptr)
        throw PSWrapperError(call + " failed: the host answered no suite", HOST_PARAM_ERR);
    return procs;
}

} // namespace hm
