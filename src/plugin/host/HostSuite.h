#pragma once
// One acquired host suite, released again when the holder goes.  The holders and the
// descriptor owners are used on the thread the host called the plug-in on, never shared.

#include "plugin/hostapi/HostBasicSuite.h"

#include <cstdint>

namespace hm {

// The basic suite's AcquireSuite(name, version); a nonzero result r raises PSWrapperError
// with code r and the text: AcquireSuite "<name>" <version> failed: <r>.
const void* acquireSuite(SPBasicSuite* basic, const char* name, std::int32_t version);

template <class Procs>
class HostSuite {
public:
    // name must outlive the holder (the suites' names are constants).
    HostSuite(SPBasicSuite* basic, const char* name, std::int32_t version)
        : basic(basic), name(name), version(version),
          procs(static_cast<const Procs*>(acquireSuite(basic, name, version)))
    {
    }
    // Releases the suite; a failing release is ignored.
    ~HostSuite()
    {
        if (basic != nullptr)
            basic->ReleaseSuite(name, version);
    }
    HostSuite(const HostSuite&) = delete;
    HostSuite& operator=(const HostSuite&) = delete;

    const Procs* operator->() const { return procs; }

    SPBasicSuite* const basic;
    const char* const name;
    const std::int32_t version;
    const Procs* const procs;
};

} // namespace hm
