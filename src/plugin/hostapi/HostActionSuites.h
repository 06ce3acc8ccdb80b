#ifndef HM_HOSTAPI_HOSTACTIONSUITES_H
#define HM_HOSTAPI_HOSTACTIONSUITES_H
/* The host's scripting suites: descriptors (key to value maps), lists, references and the
 * action control that plays events.  Every handle a Make or a Get hands out belongs to the
 * caller, who frees it; a Put copies its value, so the caller still frees what it put. */

#include "plugin/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_ACTION_DESCRIPTOR_SUITE "df135115-c769-11d0-8079-00c04fd7ec47"
#define HOST_ACTION_DESCRIPTOR_SUITE_VERSION 2
#define HOST_ACTION_LIST_SUITE "df135116-c769-11d0-8079-00c04fd7ec47"
#define HOST_ACTION_LIST_SUITE_VERSION 1
#define HOST_ACTION_REFERENCE_SUITE "df135117-c769-11d0-8079-00c04fd7ec47"
#define HOST_ACTION_REFERENCE_SUITE_VERSION 3
#define HOST_ACTION_CONTROL_SUITE "bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee"
#define HOST_ACTION_CONTROL_SUITE_VERSION 2

typedef struct ActionDescriptorProcs {
    HostErr (*Make)(PIActionDescriptor* descriptor);
    HostErr (*Free)(PIActionDescriptor descriptor);
    /* A new descriptor from a flattened one, and a new flattened copy of a descriptor. */
    HostErr (*HandleToDescriptor)(HostDescriptorHandle handle, PIActionDescriptor* descriptor);
    HostErr (*AsHandle)(PIActionDescriptor descriptor, HostDescriptorHandle* handle);
    HostErr (*Clear)(PIActionDescriptor descriptor);
    HostErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, HostBoolean* hasKey);
    HostErr (*GetType)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);

    HostErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    HostErr (*PutFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    HostErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, HostBoolean value);
    HostErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key, const char* text);
    HostErr (*PutClass)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID type);
    HostErr (*PutEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID type,
                             DescriptorEnumID value);
    HostErr (*PutObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID type,
                         PIActionDescriptor value);
    HostErr (*PutList)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionList value);
    HostErr (*PutReference)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionReference value);

    HostErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    HostErr (*GetFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    HostErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, HostBoolean* value);
    /* The length in bytes, without the terminating zero. */
    HostErr (*GetStringLength)(PIActionDescriptor descriptor, DescriptorKeyID key, uint32_t* length);
    /* Copies at most maxLength - 1 bytes and a terminating zero. */
    HostErr (*GetString)(PIActionDescriptor descriptor, DescriptorKeyID key, char* text, uint32_t maxLength);
    HostErr (*GetEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID* type,
                             DescriptorEnumID* value);
    HostErr (*GetObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* type,
                         PIActionDescriptor* value);
    HostErr (*GetList)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionList* value);
} ActionDescriptorProcs;

typedef struct ActionListProcs {
    HostErr (*Make)(PIActionList* list);
    HostErr (*Free)(PIActionList list);
    HostErr (*GetCount)(PIActionList list, uint32_t* count);
    /* Appends a copy of the object. */
    HostErr (*PutObject)(PIActionList list, DescriptorClassID type, PIActionDescriptor value);
    /* index counts from 0. */
    HostErr (*GetObject)(PIActionList list, uint32_t index, DescriptorClassID* type, PIActionDescriptor* value);
} ActionListProcs;

typedef struct ActionReferenceProcs {
    HostErr (*Make)(PIActionReference* reference);
    HostErr (*Free)(PIActionReference reference);
    HostErr (*PutClass)(PIActionReference reference, DescriptorClassID type);
    HostErr (*PutEnumerated)(PIActionReference reference, DescriptorClassID type, DescriptorEnumTypeID enumType,
                             DescriptorEnumID value);
} ActionReferenceProcs;

/* Called by the host on its main thread when a watched event was played. */
typedef void (*HostNotifyProc)(DescriptorEventID event, PIActionDescriptor descriptor, int32_t options,
                               void* userData);
/* Runs inside one history state; its result is SuspendHistory's. */
typedef int32_t (*HostSuspendHistoryProc)(void* userData);

typedef struct ActionControlProcs {
    /* *result receives the event's result descriptor (or null); the caller frees it. */
    HostErr (*Play)(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor descriptor,
                    int32_t options);
    HostErr (*Get)(PIActionDescriptor* result, PIActionReference reference);
    HostErr (*AddNotify)(SPPluginRef self, DescriptorEventID event, HostNotifyProc notifier, void* userData);
    /* event HOST_EVENT_ALL removes every notifier of the plug-in. */
    HostErr (*RemoveNotify)(SPPluginRef self, DescriptorEventID event);
    int32_t (*SuspendHistory)(PIActionReference document, HostSuspendHistoryProc proc, void* userData,
                              HostZString name);
    HostErr (*StringIDToTypeID)(const char* text, DescriptorTypeID* type);
} ActionControlProcs;

#ifdef __cplusplus
}
#endif

#endif
