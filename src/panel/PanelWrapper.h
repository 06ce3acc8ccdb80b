#pragma once
// The plug-in-wide object that lives in the host's globals slot between calls: it holds
// the action control suite, the plug-in's own reference and the panel, and receives the
// host's notifications.  Host main thread only.

#include "plugin/host/ActionControlSuite.h"
#include "plugin/hostapi/HostAutomation.h"

#include <boost/shared_ptr.hpp>

class BasePanel;

class PanelWrapper {
public:
    // Makes the panel (and its window) and watches 'Ntfy'; throws, releasing what it
    // made, when either fails.
    explicit PanelWrapper(HostAutomationMessage* message);
    // Removes every notifier of the plug-in and destroys the panel.
    ~PanelWrapper();

    PanelWrapper(const PanelWrapper&) = delete;
    PanelWrapper& operator=(const PanelWrapper&) = delete;

    // A new, finished WindowsPanel; throws when its window could not be made.
    static boost::shared_ptr<BasePanel> factory(SPBasicSuite* basic);
    void watchEvent(DescriptorEventID event);
    // The host's notification callback; never lets an error out.
    static void StateCallback(DescriptorEventID event, PIActionDescriptor descriptor, int32_t options,
                              void* userData);

    // Throws the assertion on a panel that was never constructed.
    void showPanel();
    void saveSettings();

    SPBasicSuite* basic;
    hm::ActionControlSuite control;
    SPPluginRef self;
    boost::shared_ptr<BasePanel> panel;
};
