/*
 * Turns the host's result codes for two action control calls into exceptions, so callers need no
 * checks of their own.
 */
#include "plugin/host/ActionControlSuite.h"

#include "plugin/host/PSWrapperError.h"

namespace hm {

void ActionControlSuite::AddNotify(SPPluginRef self, DescriptorEventID event, HostNotifyProc notifier,
                                   void* userData) const
{
    checkHostResult(procs->AddNotify(self, event, notifier, userData), "ActionControlSuite::AddNotify");
}

DescriptorTypeID ActionControlSuite::stringIDToTypeID(const std::string& text) const
{
    DescriptorTypeID type = 0;
    // Checked here by hand so that the error names the string that failed.
    const HostErr r = procs->StringIDToTypeID(text.c_str(), &type);
    if (r != 0)
        throw PSWrapperError("stringIDToTypeID " + text, r);
    return type;
}

} // namespace hm
