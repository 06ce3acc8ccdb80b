/*
 * Puts the panel surface suite in front of the fake host's basic suite. Acquires and releases of
 * that suite are answered here and counted in surfaceUses_; the rest pass through to FakeHost.
 * Acquiring the action control suite gives a table whose SuspendHistory runs the host's own and
 * keeps the result in lastLaunchResult. The C procedures reach the object through a static
 * pointer, so they may be called only while a FakePanelHost lives.
 */
#include "hosttest/fakehost/FakePanelHost.h"

#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"

#include <cstring>

namespace hm::fake {

namespace {

FakePanelHost* thePanelHost = nullptr;
ActionControlProcs theControl{};
int theSelf = 0;

int32_t suspendHistory(PIActionReference document, HostSuspendHistoryProc proc, void* userData, HostZString name)
{
    const int32_t r = thePanelHost->host.controlProcs()->SuspendHistory(document, proc, userData, name);
    thePanelHost->lastLaunchResult = r;
    return r;
}

HostSPErr acquireSuite(const char* name, int32_t version, const void** suite)
{
    FakePanelHost& h = *thePanelHost;
    if (name && std::strcmp(name, kPanelSurfaceSuiteName) == 0) {
        if (version != kPanelSurfaceSuiteVersion || !suite)
            return HOST_SUITE_NOT_FOUND;
        *suite = h.surface.suite();
        ++h.surfaceUses_;
        return 0;
    }
    const HostSPErr r = h.host.basic()->AcquireSuite(name, version, suite);
    if (r == 0 && name && std::strcmp(name, HOST_ACTION_CONTROL_SUITE) == 0) {
        // The host hands its table out as const, so one entry is replaced in a static copy; a
        // later acquire refills that same copy.
        theControl = *static_cast<const ActionControlProcs*>(*suite);
        theControl.SuspendHistory = suspendHistory;
        *suite = &theControl;
    }
    return r;
}

HostSPErr releaseSuite(const char* name, int32_t version)
{
    FakePanelHost& h = *thePanelHost;
    if (name && std::strcmp(name, kPanelSurfaceSuiteName) == 0) {
        --h.surfaceUses_;
        return 0;
    }
    return h.host.basic()->ReleaseSuite(name, version);
}

HostBoolean isEqual(const char* a, const char* b) { return thePanelHost->host.basic()->IsEqual(a, b); }

SPBasicSuite theBasic = {acquireSuite, releaseSuite, isEqual};

} // namespace

// host is declared before surface, so it is already built when its main window is taken here.
FakePanelHost::FakePanelHost() : surface(host.mainWindow())
{
    HM_ASSERT(thePanelHost == nullptr);
    thePanelHost = this;
    message = {reinterpret_cast<SPPluginRef>(&theSelf), nullptr, &theBasic};
}

FakePanelHost::~FakePanelHost() { thePanelHost = nullptr; }

SPBasicSuite* FakePanelHost::basic() { return &theBasic; }

int FakePanelHost::liveSuites() const { return host.liveSuites() + surfaceUses_; }

} // namespace hm::fake
