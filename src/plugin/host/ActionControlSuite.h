#pragma once
// The holder of the action control suite with its two checked calls; Play, Get,
// SuspendHistory and RemoveNotify are called through procs where they are needed.

#include "plugin/host/HostSuite.h"
#include "plugin/hostapi/HostActionSuites.h"

#include <string>

namespace hm {

class ActionControlSuite : public HostSuite<ActionControlProcs> {
public:
    explicit ActionControlSuite(SPBasicSuite* basic)
        : HostSuite(basic, HOST_ACTION_CONTROL_SUITE, HOST_ACTION_CONTROL_SUITE_VERSION)
    {
    }

    // "ActionControlSuite::AddNotify"
    void AddNotify(SPPluginRef self, DescriptorEventID event, HostNotifyProc notifier, void* userData) const;
    // "stringIDToTypeID " followed by text
    DescriptorTypeID stringIDToTypeID(const std::string& text) const;
};

} // namespace hm
