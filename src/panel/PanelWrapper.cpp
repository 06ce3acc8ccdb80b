#include "panel/PanelWrapper.h"

#include "panel/WindowsPanel.h"
#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"
#include "util/log/Severities.h"

#include <exception>
#include <string>

using namespace hm;

namespace {

std::string eventText(DescriptorEventID event)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((event >> shift) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text + "'";
}

} // namespace

PanelWrapper::PanelWrapper(HostAutomationMessage* message)
    : basic(message->basic), control(message->basic), self(message->self), panel(factory(basic))
{
    watchEvent(HOST_EVENT_NOTIFY);
}

PanelWrapper::~PanelWrapper()
{
    HM_LOG(PLUGIN_INFO, "PanelWrapper::dtor");
    control->RemoveNotify(self, HOST_EVENT_ALL);
    panel.reset();
}

boost::shared_ptr<BasePanel> PanelWrapper::factory(SPBasicSuite* basic)
{
    HM_LOG(PLUGIN_INFO, "PanelWrapper::factory, basics=", logging::formatPointer(basic));
    boost::shared_ptr<BasePanel> made(new WindowsPanel(basic));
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
    if (panel)
        panel->saveSettings();
}
