/*
 * Loads a shared library and holds it to the caller's expectations before its entry address is
 * handed out. The constructor goes from the handle to the properties table, to the table's fields
 * and then to the entry symbol, each step relying on the one before, and throws at the first
 * mismatch. The three pointers it fills belong together: unload clears them in one go, so neither
 * the table nor the entry may be read through the object afterwards.
 */
#include "hosttest/hmhost/PluginLibrary.h"

#include "hosttest/fakehost/FakeDescriptor.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hm::hmhost {

PluginLibrary::PluginLibrary(const std::string& path, const PluginExpectations& expected)
{
    library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = ::dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    properties_ = static_cast<const HostPluginProperties*>(::dlsym(library_, HOST_PLUGIN_PROPERTIES_SYMBOL));
    if (!properties_)
        throw std::runtime_error(path + " has no properties table " HOST_PLUGIN_PROPERTIES_SYMBOL);
    const HostPluginProperties& p = *properties_;
    if (p.kind != expected.kind)
        throw std::runtime_error(path + " is of kind " + fake::fourCC(p.kind) + ", not " + fake::fourCC(expected.kind));
    if (!p.entryPoint || std::strcmp(p.entryPoint, expected.entryPoint) != 0)
        throw std::runtime_error(path + " names the entry " + (p.entryPoint ? p.entryPoint : "(none)") + ", not " +
                                 expected.entryPoint);
    if (p.eventClass != expected.event || p.eventID != expected.event)
        throw std::runtime_error(path + " scripts the event " + fake::fourCC(p.eventID) + ", not " +
                                 fake::fourCC(expected.event));
    // An empty key list asks nothing of the table. Otherwise a null table is refused at the first
    // key, before none_of would read through it.
    for (DescriptorKeyID key : expected.keys) {
        const HostEventParameter* end = p.parameters + p.parameterCount;
        if (!p.parameters || std::none_of(p.parameters, end, [key](const HostEventParameter& e) { return e.key == key; }))
            throw std::runtime_error(path + " lacks the event parameter " + fake::fourCC(key));
    }
    entry_ = ::dlsym(library_, p.entryPoint);
    if (!entry_)
        throw std::runtime_error(path + " does not export its entry " + p.entryPoint);
}

int PluginLibrary::unload()
{
    // The handle moves to a local so that the members are null before dlclose runs; a second call
    // then finds null and answers 0.
    void* library = library_;
    library_ = nullptr;
    properties_ = nullptr;
    entry_ = nullptr;
    return library != nullptr ? ::dlclose(library) : 0;
}

} // namespace hm::hmhost
