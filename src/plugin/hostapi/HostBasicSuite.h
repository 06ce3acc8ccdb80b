#ifndef HM_HOSTAPI_HOSTBASICSUITE_H
#define HM_HOSTAPI_HOSTBASICSUITE_H
/* The host's basic suite: every other suite is acquired through it by name and version,
 * and released again with the same two. */

#include "plugin/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SPBasicSuite {
    /* On success *suite points to the suite's function table. */
    HostSPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    HostSPErr (*ReleaseSuite)(const char* name, int32_t version);
    /* Nonzero when the two texts are the same (the host's string comparison). */
    HostBoolean (*IsEqual)(const char* a, const char* b);
} SPBasicSuite;

#ifdef __cplusplus
}
#endif

#endif
