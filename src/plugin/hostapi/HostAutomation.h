#ifndef HM_HOSTAPI_HOSTAUTOMATION_H
#define HM_HOSTAPI_HOSTAUTOMATION_H
/* The message an automation plug-in (the launcher panel) receives on every call. */

#include "plugin/hostapi/HostBasicSuite.h"
#include "plugin/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostAutomationMessage {
    SPPluginRef self;    /* the plug-in's own reference (notifiers are registered under it) */
    void* globals;       /* kept by the host for the plug-in between calls; null at first */
    SPBasicSuite* basic;
} HostAutomationMessage;

/* Callers and selectors the host sends. */
#define HOST_CALLER_ACCESS "SP Access"
#define HOST_SELECTOR_UNLOAD "Unload"
#define HOST_CALLER_HOST "PS Photoshop"
#define HOST_SELECTOR_DO_IT "Do It"

typedef int32_t (*HostAutomationEntry)(const char* caller, const char* selector, void* message);

#ifdef __cplusplus
}
#endif

#endif
