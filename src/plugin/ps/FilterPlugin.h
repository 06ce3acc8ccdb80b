#pragma once
// The spine of a filter plug-in: one factory registered per library, one FilterPlugin
// per filter call, kept in the host's data slot across the selectors of that call.
//
// dispatchSelector routes a selector: the about selector to the factory; every other
// one, once the document passed the mode check (3 planes or more, RGB or 48-bit RGB),
// to the call's instance, made by the factory on the first such selector.  The
// instance is deleted after finish, after any selector that answered nonzero, and after
// any error that reached the entry (filterEntry).
//
// Host results: only 0, -128, -30101, -108 and -50 reach the host; toHostResult maps
// any other code to -50.
//
// Threads: the host's main thread, one selector at a time; nothing here is locked.

#include "plugin/hostapi/HostFilterRecord.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hm::ps {

class FilterPlugin {
public:
    explicit FilterPlugin(std::string name) : name(std::move(name)) {}
    virtual ~FilterPlugin() = default;
    FilterPlugin(const FilterPlugin&) = delete;
    FilterPlugin& operator=(const FilterPlugin&) = delete;

    virtual std::int16_t prepare(HostFilterRecord* record) = 0;
    virtual std::int16_t parameters(HostFilterRecord* record) = 0;
    virtual std::int16_t start(HostFilterRecord* record) = 0;
    virtual std::int16_t continueFilter(HostFilterRecord* record) = 0;
    virtual std::int16_t finish(HostFilterRecord* record) = 0;
    virtual std::int16_t other(std::int16_t selector, HostFilterRecord* record);

    const std::string name;
};

class FilterPluginFactory {
public:
    virtual ~FilterPluginFactory() = default;
    // A new instance for one filter call, owned by the caller.
    virtual FilterPlugin* create(HostFilterRecord* record) = 0;
    virtual std::int16_t about(HostAboutRecord* record) = 0;

    // Takes ownership and makes it the registered factory (the one before is deleted).
    static void registerFactory(FilterPluginFactory* factory);
    static FilterPluginFactory* registered();
};

// Only the codes the host knows pass; any other code (a window's panic code among
// them) becomes -50.
std::int16_t toHostResult(std::int32_t code);

// The body of the entry inside its error handling.
void dispatchSelector(std::int16_t selector, void* record, intptr_t* data, std::int16_t* result);

// The whole entry: logging set-up, dispatchSelector, and the last handlers (-108 for
// lack of memory, -50 for any other error, its text on standard error; the instance in
// the data slot deleted then).
void filterEntry(std::int16_t selector, void* record, intptr_t* data, std::int16_t* result);

} // namespace hm::ps
