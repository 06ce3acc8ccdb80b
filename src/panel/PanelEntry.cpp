// The plug-in's two exports: its entry and the properties the host lists it by.

#include "panel/BasePanel.h"
#include "panel/PanelWrapper.h"
#include "plugin/host/HostSuite.h"
#include "plugin/host/PSWrapperError.h"
#include "plugin/hostapi/PanelSurfaceSuite.h"
#include "plugin/hostapi/HostCodes.h"
#include "plugin/hostapi/HostPluginProperties.h"
#include "util/log/LoggingSetup.h"
#include "util/log/Severities.h"

#include <exception>
#include <iostream>
#include <string>

using namespace hm;

namespace {

void* const PANEL_DESTROYED = reinterpret_cast<void*>(1);

const HostEventParameter kParameters[] = {
    {"object", HOST_FOURCC('o', 'v', 'p', 'A'), HOST_TYPE_OBJECT, 0},
};

// What a user reads when a call of theirs fails before or without the panel's window:
// a box of the host's surface, owned by no window.  A box that cannot be shown leaves
// the line on the error stream alone.
void tellUser(SPBasicSuite* basic, const std::string& text)
{
    try {
        const HostSuite<PanelSurfaceSuite> surface(basic, kPanelSurfaceSuiteName, kPanelSurfaceSuiteVersion);
        surface->MessageBox(nullptr, text.c_str(), "Orvane Panel", kPanelBoxWarning);
    } catch (const std::exception& e) {
        std::cerr << "Panel: could not show the message: " << e.what() << std::endl;
    }
}

// The reason of a failure, in the host's words when the host refused.
std::string reasonText(const std::exception& e)
{
    if (const auto* refused = dynamic_cast<const PSWrapperError*>(&e))
        return hostRefusedText(*refused);
    return e.what();
}

int32_t panelMain(const char* caller, const char* selector, void* data)
{
    auto* message = static_cast<HostAutomationMessage*>(data);
    if (!message || !message->basic || !caller || !selector)
        return HOST_PANEL_FAILED;
    if (!message->globals) {
        // A logging file that does not parse must not keep the panel from starting.
        try {
            logging::setupLogging(false);
        } catch (const std::exception& e) {
            std::cerr << "Panel: logging set-up failed: " << e.what() << std::endl;
        }
    }
    HM_LOG(PLUGIN_INFO, "Panel: \"", caller, "\" \"", selector, "\" ", logging::formatPointer(message),
           " self:", logging::formatPointer(message->self), " g:", logging::formatPointer(message->globals),
           " b:", logging::formatPointer(message->basic));

    if (message->globals == PANEL_DESTROYED) {
        HM_LOG(PLUGIN_INFO, "Panel: PANEL_DESTROYED");
        return 0;
    }
    const SPBasicSuite& basic = *message->basic;
    const bool doIt = basic.IsEqual(caller, HOST_CALLER_HOST) && basic.IsEqual(selector, HOST_SELECTOR_DO_IT);
    if (!message->globals) {
        try {
            auto* made = new PanelWrapper(message);
            HM_LOG(PLUGIN_INFO, "PanelWrapper: constructed ", logging::formatPointer(made));
            message->globals = made;
        } catch (const std::exception& e) {
            // The user asked for the panel and sees none: say why.
            if (doIt)
                tellUser(message->basic, "Orvane Panel could not open: " + BasePanel::endSentence(reasonText(e)) +
                                             "\n\nOpen it again from File > Automate > Orvane Panel; if the host "
                                             "keeps refusing, restart it.");
            throw;
        }
    }
    auto* wrapper = static_cast<PanelWrapper*>(message->globals);

    if (basic.IsEqual(caller, HOST_CALLER_ACCESS) && basic.IsEqual(selector, HOST_SELECTOR_UNLOAD)) {
        // The wrapper goes whatever the save does, so no unload leaves a window behind.
        HM_LOG(PLUGIN_INFO, "Panel: save settings");
        bool saved = true;
        try {
            wrapper->saveSettings();
        } catch (const std::exception& e) {
            std::cerr << "Panel: could not save the settings: " << e.what() << std::endl;
            saved = false;
        }
        HM_LOG(PLUGIN_INFO, "Panel: delete panel");
        delete wrapper;
        HM_LOG(PLUGIN_INFO, "Panel: set PANEL_DESTROYED");
        message->globals = PANEL_DESTROYED;
        if (!saved)
            return HOST_PANEL_FAILED;
    } else if (doIt) {
        HM_LOG(PLUGIN_INFO, "Panel: showPanel");
        wrapper->showPanel();
    } else {
        HM_LOG(PLUGIN_INFO, "Panel: event ", selector, " not Unload nor DoIt");
    }
    HM_LOG(PLUGIN_INFO, "Panel: \"", caller, "\" \"", selector, "\" done");
    return 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t AutoPluginMain(const char* caller, const char* selector,
                                                              void* message)
{
    try {
        return panelMain(caller, selector, message);
    } catch (const std::exception& e) {
        std::cerr << "Panel: caught exception " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Panel: caught unknown exception" << std::endl;
    }
    return HOST_PANEL_FAILED;
}

__attribute__((visibility("default"))) extern const HostPluginProperties hmPluginProperties;
const HostPluginProperties hmPluginProperties = {
    HOST_KIND_AUTOMATION,
    "Orvane Panel",
    "Hollowmere",
    0x00010000,
    "AutoPluginMain",
    "Hollowmere",
    "Hollowmere plug-ins",
    HOST_FOURCC('o', 'v', 'p', 'A'),
    "Orvane",
    HM_EVENT_PANEL,
    HM_EVENT_PANEL,
    HOST_TYPE_IMAGE_REFERENCE,
    0,
    kParameters,
    sizeof kParameters / sizeof kParameters[0],
};

} // extern "C"
