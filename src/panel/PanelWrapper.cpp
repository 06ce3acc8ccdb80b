/*
 * Ties the panel's lifetime to one object and connects that object to the host's notifications.
 * The constructor builds the panel through factory, enters itself in the set of live wrappers and
 * registers StateCallback with its own address as user data. The callback looks that address up in
 * the set before using it, and builds a panel if the wrapper has none. Showing and saving are
 * passed on to the panel.
 */
#include "panel/PanelWrapper.h"

#include "panel/WindowsPanel.h"
#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"
#include "util/log/Severities.h"

#include <exception>
#include <set>
#include <string>

using namespace hm;

namespace {

std::string eventText(DescriptorEventID event)
{
    std::string text = "'";
    // The high byte comes first, so 0x4E746679 reads 'Ntfy'; a byte outside printable ASCII
    // becomes '?'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((event >> shift) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text + "'";
}

// The wrappers alive now.  A host that refused to remove a notifier still calls it with
// the wrapper it was given, after that is gone.
std::set<const PanelWrapper*>& liveWrappers()
{
    static std::set<const PanelWrapper*> live;
    return live;
}

} // namespace

// The panel is built from the member basic, which must stay declared before panel in the class to
// be set by then.
PanelWrapper::PanelWrapper(HostAutomationMessage* message)
    : basic(message->basic), control(message->basic), self(message->self), panel(factory(basic))
{
    // Entered before the notifier is registered, so a callback that comes at once finds the
    // wrapper live.
    liveWrappers().insert(this);
    try {
        watchEvent(HOST_EVENT_NOTIFY);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the entry would stay behind as a
        // dangling address.
        liveWrappers().erase(this);
        throw;
    }
}

PanelWrapper::~PanelWrapper()
{
    HM_LOG(PLUGIN_INFO, "PanelWrapper::dtor");
    // Leaving the set first turns away any notification that arrives from here on, even when the
    // removal below is refused.
    liveWrappers().erase(this);
    if (const HostErr refused = control->RemoveNotify(self, HOST_EVENT_ALL); refused != 0)
        HM_LOG(PLUGIN_WARNING, "PanelWrapper::dtor: the host refused to remove the notifiers: ", refused);
    panel.reset();
}

boost::shared_ptr<BasePanel> PanelWrapper::factory(SPBasicSuite* basic)
{
    HM_LOG(PLUGIN_INFO, "PanelWrapper::factory, basics=", logging::formatPointer(basic));
    boost::shared_ptr<BasePanel> made(new WindowsPanel(basic));
    // Runs after the constructor because it makes virtual calls; if it throws, the shared pointer
    // frees the panel.
    made->finishConstruction();
    HM_LOG(PLUGIN_INFO, "PanelWrapper::factory done, returning ", logging::formatPointer(made.get()));
    return made;
}

void PanelWrapper::watchEvent(DescriptorEventID event)
{
    HM_LOG(PLUGIN_INFO, "PanelWrapper::watchEvent ", eventText(event));
    control.AddNotify(self, event, &PanelWrapper::StateCallback, this);
    HM_LOG(PLUGIN_INFO, "PanelWrapper::watchEvent ", eventText(event), " (done)");
}

void PanelWrapper::StateCallback(DescriptorEventID event, PIActionDescriptor, int32_t, void* userData)
{
    try {
        HM_LOG(PLUGIN_INFO, "PanelWrapper::StateCallback ", eventText(event), " userdata=",
               logging::formatPointer(userData));
        auto* wrapper = static_cast<PanelWrapper*>(userData);
        if (!wrapper) {
            HM_LOG(PLUGIN_WARNING, "PanelWrapper::StateCallback WEIRD: no PanelWrapper! returning");
            return;
        }
        // Compares the address alone, so a deleted wrapper is never dereferenced.
        if (liveWrappers().count(wrapper) == 0) {
            HM_LOG(PLUGIN_WARNING, "PanelWrapper::StateCallback for a wrapper already gone: returning");
            return;
        }
        if (!wrapper->panel) {
            HM_LOG(PLUGIN_INFO, "PanelWrapper::StateCallback no realPanel");
            wrapper->panel = factory(wrapper->basic);
            HM_LOG(PLUGIN_INFO, "PanelWrapper::StateCallback created realPanel");
        }
        HM_LOG(PLUGIN_INFO, "PanelWrapper::StateCallback ", eventText(event), " done");
    } catch (const std::exception& e) {
        HM_LOG(PLUGIN_WARNING, "ignoring exception ", e.what(), " in StateCallback");
    } catch (...) {
        HM_LOG(PLUGIN_WARNING, "ignoring unknown exception in StateCallback");
    }
}

void PanelWrapper::showPanel()
{
    HM_ASSERT(panel);
    HM_ASSERT(panel->constructed());
    panel->showPanel();
}

void PanelWrapper::saveSettings()
{
    // Without a panel there is nothing to save, and the call succeeds, whereas showPanel asserts.
    if (panel)
        panel->saveSettings();
}
