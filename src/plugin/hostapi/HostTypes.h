#ifndef HM_HOSTAPI_HOSTTYPES_H
#define HM_HOSTAPI_HOSTTYPES_H
/* Basic types of our own host interface: the plain C shapes through which a host image
 * editor and its plug-ins talk.  Written for this system (no binary compatibility with any
 * host); the test host in src/hosttest/fakehost implements it in memory. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of most host calls: 0 success, negative host codes otherwise. */
typedef int16_t HostErr;
/* Result of the basic suite, the string and UI suites: 32 bits wide. */
typedef int32_t HostSPErr;
typedef uint8_t HostBoolean;

/* Four-character codes: the first character in the most significant byte. */
typedef uint32_t HostFourCC;
typedef HostFourCC DescriptorKeyID;
typedef HostFourCC DescriptorClassID;
typedef HostFourCC DescriptorEventID;
typedef HostFourCC DescriptorEnumTypeID;
typedef HostFourCC DescriptorEnumID;
typedef HostFourCC DescriptorTypeID;

#define HOST_FOURCC(a, b, c, d) \
    ((HostFourCC)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
                  ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* Opaque host objects; only the host looks inside. */
typedef struct HostActionDescriptorOpaque* PIActionDescriptor;
typedef struct HostActionListOpaque* PIActionList;
typedef struct HostActionReferenceOpaque* PIActionReference;
typedef struct HostMemoryOpaque* HostHandle;       /* movable host memory */
typedef HostHandle HostDescriptorHandle;            /* a descriptor flattened into host memory */
typedef struct HostZStringOpaque* HostZString;
typedef struct HostPluginOpaque* SPPluginRef;       /* the plug-in's own reference */
typedef struct HostReadTokenOpaque* HostReadToken;  /* an open descriptor being read */
typedef struct HostWriteTokenOpaque* HostWriteToken;/* an open descriptor being written */
typedef void* HostWindow;                           /* a window of the host's window system */

#ifdef __cplusplus
}
#endif

#endif
