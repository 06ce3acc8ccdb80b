#ifndef HM_HOSTAPI_HOSTUTILITYSUITES_H
#define HM_HOSTAPI_HOSTUTILITYSUITES_H
/* The host's string suite (names of history states), its UI hooks (the main window) and
 * its buffer suite (blocks of the host's memory for pixel tiles).  All are called on the
 * host's main thread only. */

#include "plugin/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_ZSTRING_SUITE "AS ZString Suite"
#define HOST_ZSTRING_SUITE_VERSION 1
#define HOST_UI_HOOKS_SUITE "Photoshop UIHooks Suite for Plug-ins"
#define HOST_UI_HOOKS_SUITE_VERSION 3
#define HOST_BUFFER_SUITE "Photoshop Buffer Suite for Plug-ins"
#define HOST_BUFFER_SUITE_VERSION 1

typedef struct ZStringProcs {
    /* byteCount counts the terminating zero. */
    HostSPErr (*MakeFromCString)(const char* text, size_t byteCount, HostZString* string);
    HostSPErr (*Release)(HostZString string);
} ZStringProcs;

typedef struct UIHooksProcs {
    HostSPErr (*MainWindow)(HostWindow* window);
} UIHooksProcs;

typedef struct BufferProcs {
    /* A block of at least minimumSize bytes, or null.  requestedSize may be null; when it
     * is not, it asks for that much and receives the size given. */
    char* (*New)(uint32_t* requestedSize, uint32_t minimumSize);
    /* Frees *block and sets it to null. */
    void (*Dispose)(char** block);
    uint32_t (*GetSize)(char* block);
} BufferProcs;

#ifdef __cplusplus
}
#endif

#endif
