#pragma once
// The fake host as an automation plug-in meets it: the fake host's suites, the panel
// surface suite beside them in the same basic suite, and the automation message the
// host keeps for the plug-in across calls.  SuspendHistory is the fake host's; the
// result of its last run is kept here.
//
// One at a time per process, made, used and destroyed on one thread.

#include "hosttest/fakehost/FakeHost.h"
#include "hosttest/fakehost/FakeSurface.h"
#include "plugin/hostapi/HostAutomation.h"

#include <cstdint>
#include <optional>

namespace hm::fake {

class FakePanelHost {
public:
    FakePanelHost();
    ~FakePanelHost();
    FakePanelHost(const FakePanelHost&) = delete;
    FakePanelHost& operator=(const FakePanelHost&) = delete;

    // The basic suite with the panel surface suite in it.
    SPBasicSuite* basic();
    // What the host hands the plug-in's entry on every call: self, globals, basic.
    HostAutomationMessage message{};

    FakeHost host;
    FakeSurface surface;

    // The result of the last SuspendHistory; reset it before a launch.
    std::optional<int32_t> lastLaunchResult;
    // Acquired and not released, the surface suite included.
    int liveSuites() const;

    int surfaceUses_ = 0;
};

} // namespace hm::fake
