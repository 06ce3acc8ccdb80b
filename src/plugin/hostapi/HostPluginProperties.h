#ifndef HM_HOSTAPI_HOSTPLUGINPROPERTIES_H
#define HM_HOSTAPI_HOSTPLUGINPROPERTIES_H
/* What a plug-in tells the host about itself before the host calls it: kind, names, entry
 * point and the scripting event with its parameters.  Each plug-in exports one such table
 * under the name HOST_PLUGIN_PROPERTIES_SYMBOL; the host finds the entry by entryPoint. */

#include "plugin/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_PLUGIN_PROPERTIES_SYMBOL "hmPluginProperties"
#define HOST_KIND_FILTER HOST_FOURCC('8', 'B', 'F', 'M')
#define HOST_KIND_AUTOMATION HOST_FOURCC('8', 'L', 'I', 'Z')

typedef struct HostEventParameter {
    const char* name;
    DescriptorKeyID key;
    DescriptorTypeID type;
    uint16_t flags;
} HostEventParameter;

typedef struct HostPluginProperties {
    HostFourCC kind;
    const char* name;
    const char* category;
    uint32_t version;          /* major in the high 16 bits */
    const char* entryPoint;    /* exported name of the entry function */
    /* The scripting terminology: one suite holding one event. */
    const char* suiteVendor;
    const char* suiteDescription;
    HostFourCC suiteID;
    const char* eventName;
    DescriptorClassID eventClass;
    DescriptorEventID eventID;
    DescriptorTypeID directParameterType;
    uint16_t directParameterFlags;
    const HostEventParameter* parameters;
    uint32_t parameterCount;
} HostPluginProperties;

#ifdef __cplusplus
}
#endif

#endif
