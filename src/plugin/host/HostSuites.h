/*
 * Binds each function table type to its suite's name and version, so a holder acquires on
 * construction, or throws, and releases the same pair on destruction. The basic suite must outlive
 * the holder, whose destructor calls through it.
 */
#pragma once
// The holders of the suites the plug-ins acquire, by their names and versions.

#include "plugin/host/HostSuite.h"
#include "plugin/hostapi/HostActionSuites.h"
#include "plugin/hostapi/HostUtilitySuites.h"

namespace hm {

struct ActionDescriptorSuite : HostSuite<ActionDescriptorProcs> {
    explicit ActionDescriptorSuite(SPBasicSuite* basic)
        : HostSuite(basic, HOST_ACTION_DESCRIPTOR_SUITE, HOST_ACTION_DESCRIPTOR_SUITE_VERSION)
    {
    }
};

struct ActionListSuite : HostSuite<ActionListProcs> {
    explicit ActionListSuite(SPBasicSuite* basic)
        : HostSuite(basic, HOST_ACTION_LIST_SUITE, HOST_ACTION_LIST_SUITE_VERSION)
    {
    }
};

struct ActionReferenceSuite : HostSuite<ActionReferenceProcs> {
    explicit ActionReferenceSuite(SPBasicSuite* basic)
        : HostSuite(basic, HOST_ACTION_REFERENCE_SUITE, HOST_ACTION_REFERENCE_SUITE_VERSION)
    {
    }
};

// Its results are 32 bits wide; checkHostResult takes 16, where 65536 would narrow to 0 and pass
// as success.
struct ZStringSuite : HostSuite<ZStringProcs> {
    explicit ZStringSuite(SPBasicSuite* basic) : HostSuite(basic, HOST_ZSTRING_SUITE, HOST_ZSTRING_SUITE_VERSION) {}
};

struct UIHooksSuite : HostSuite<UIHooksProcs> {
    explicit UIHooksSuite(SPBasicSuite* basic) : HostSuite(basic, HOST_UI_HOOKS_SUITE, HOST_UI_HOOKS_SUITE_VERSION)
    {
    }
};

// New signals failure with a null block, not a result code.
struct BufferSuite : HostSuite<BufferProcs> {
    explicit BufferSuite(SPBasicSuite* basic) : HostSuite(basic, HOST_BUFFER_SUITE, HOST_BUFFER_SUITE_VERSION) {}
};

} // namespace hm
