#pragma once
// A built plug-in, loaded as the host loads one: dlopen with RTLD_NOW | RTLD_LOCAL, its
// properties table read, checked against what the host expects of its kind, and its
// entry found under the name the table gives.  The library stays loaded until the
// process ends (the host never unloads a plug-in it called), unless unload is asked for.

#include "plugin/hostapi/HostPluginProperties.h"

#include <string>
#include <vector>

namespace hm::hmhost {

struct PluginExpectations {
    HostFourCC kind;
    const char* entryPoint;
    DescriptorEventID event;
    std::vector<DescriptorKeyID> keys; // every one a parameter of the event
};

class PluginLibrary {
public:
    // Throws std::runtime_error naming the library and what is wrong with it.
    PluginLibrary(const std::string& path, const PluginExpectations& expected);

    const HostPluginProperties& properties() const { return *properties_; }
    void* entry() const { return entry_; }
    // dlclose's answer (0 when it succeeded); nothing of the library may be used after.
    int unload();

private:
    void* library_ = nullptr;
    const HostPluginProperties* properties_ = nullptr;
    void* entry_ = nullptr;
};

} // namespace hm::hmhost
