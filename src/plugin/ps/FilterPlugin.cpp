/*
 * Turns one host selector into one call on a filter instance and its outcome into a host result
 * code. Control runs from filterEntry, which sets up logging and catches what is thrown, to
 * dispatchSelector, which checks the record and calls the instance. Two things outlive a selector:
 * the registered factory, and the instance whose address sits in the host's data slot, where zero
 * means there is none.
 */
#include "plugin/ps/FilterPlugin.h"

#include "plugin/host/EnhancedFilterRecord.h"
#include "plugin/hostapi/HostCodes.h"
#include "util/log/LoggingSetup.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <iostream>
#include <new>

namespace hm::ps {

namespace {

using logging::formatPointer;

FilterPluginFactory* theFactory = nullptr;

// The slot is zeroed before the delete, so a second call, such as the one in filterEntry's error
// path, finds nothing left to delete.
void deleteInstance(intptr_t* data)
{
    if (data == nullptr || *data == 0)
        return;
    auto* instance = reinterpret_cast<FilterPlugin*>(*data);
    *data = 0;
    delete instance;
}

} // namespace

std::int16_t FilterPlugin::other(std::int16_t, HostFilterRecord*) { return 0; }

void FilterPluginFactory::registerFactory(FilterPluginFactory* factory)
{
    // Registering null therefore leaves no factory, and dispatchSelector then returns early.
    delete theFactory;
    theFactory = factory;
}

FilterPluginFactory* FilterPluginFactory::registered() { return theFactory; }

// The parameter is wider than the result so that a code is compared before it is narrowed: 65536
// cast first would become 0, success, but here it reaches the default and gives HOST_PARAM_ERR.
std::int16_t toHostResult(std::int32_t code)
{
    switch (code) {
    case HOST_NO_ERR:
    case HOST_USER_CANCELED:
    case HOST_BAD_MODE:
    case HOST_MEM_FULL:
    case HOST_PARAM_ERR:
        return static_cast<std::int16_t>(code);
    default:
        return HOST_PARAM_ERR;
    }
}

void dispatchSelector(std::int16_t selector, void* record, intptr_t* data, std::int16_t* result)
{
    HM_LOG(PLUGIN_EMERGENCY, "PS plugin selector ", selector);
    if (theFactory == nullptr) {
        std::cerr << "No FilterPluginFactory registered " << static_cast<const void*>(theFactory) << " "
                  << static_cast<const void*>(&theFactory) << std::endl;
        return;
    }
    // Answered before the checks below because this selector brings a different record type and
    // needs neither an instance nor the data slot.
    if (selector == HOST_FILTER_ABOUT) {
        *result = toHostResult(theFactory->about(static_cast<HostAboutRecord*>(record)));
        return;
    }
    // What the host hands over decides nothing by assertion: a missing record or slot
    // is a refused call.
    if (record == nullptr || data == nullptr) {
        *result = HOST_PARAM_ERR;
        return;
    }
    auto* fr = static_cast<EnhancedFilterRecord*>(static_cast<HostFilterRecord*>(record));
    HM_LOG(PLUGIN_EMERGENCY, "PS plugin fr->planes = ", fr->planes);
    fr->dumpFilterRecord(PLUGIN_INFO);
    HM_LOG(PLUGIN_EMERGENCY, "PS plugin fr->imageMode = ", fr->imageMode);
    // Four planes in mode 3 pass; three planes in mode 1 are refused, and so are two planes in any
    // mode.
    if (fr->planes == 1 || fr->planes == 2 || (fr->imageMode != 3 && fr->imageMode != 11)) {
        *result = HOST_BAD_MODE;
        return;
    }
    // If create throws, the slot stays 0 and the clean-up in filterEntry has nothing to delete.
    if (*data == 0)
        *data = reinterpret_cast<intptr_t>(theFactory->create(fr));
    FilterPlugin* instance = reinterpret_cast<FilterPlugin*>(*data);
    std::int16_t r = 0;
    switch (selector) {
    case HOST_FILTER_PARAMETERS:
        r = instance->parameters(fr);
        break;
    case HOST_FILTER_PREPARE:
        r = instance->prepare(fr);
        break;
    case HOST_FILTER_START:
        r = instance->start(fr);
        break;
    case HOST_FILTER_CONTINUE:
        r = instance->continueFilter(fr);
        break;
    case HOST_FILTER_FINISH:
        r = instance->finish(fr);
        break;
    default:
        r = instance->other(selector, fr);
        break;
    }
    *result = toHostResult(r);
    // Cancelling is a nonzero answer too, so it also ends the instance; a later selector would
    // find the slot empty and make a new one.
    if (r != 0 || selector == HOST_FILTER_FINISH)
        deleteInstance(data);
    HM_LOG(PLUGIN_EMERGENCY, "PluginMain result code ", *result);
}

void filterEntry(std::int16_t selector, void* record, intptr_t* data, std::int16_t* result)
{
    // Stands in for a missing result slot, so the code below can write *result without testing it.
    std::int16_t ignored = 0;
    if (result == nullptr)
        result = &ignored;
    try {
        // A logging file that does not parse must not stop the filter's renders: it is
        // told once a call, on the selector that opens it, and logging stays as it was.
        try {
            logging::setupLogging(false);
        } catch (const std::bad_alloc&) {
            // Passed to the outer handler, so that lack of memory is answered with HOST_MEM_FULL
            // and not taken for a bad logging file.
            throw;
        } catch (const std::exception& e) {
            // After parameters has filled the slot, prepare finds it nonzero and stays silent;
            // prepare with an empty slot opens the call itself and reports.
            const bool opensCall = selector == HOST_FILTER_ABOUT ||
                                   ((selector == HOST_FILTER_PARAMETERS || selector == HOST_FILTER_PREPARE) &&
                                    (data == nullptr || *data == 0));
            if (opensCall)
                std::cerr << e.what() << std::endl;
        }
        dispatchSelector(selector, record, data, result);
        return;
    } catch (const std::bad_alloc&) {
        *result = HOST_MEM_FULL;
    } catch (const std::exception& e) {
        *result = HOST_PARAM_ERR;
        std::cerr << e.what() << std::endl;
    } catch (...) {
        *result = HOST_PARAM_ERR;
        std::cerr << "caught unknown exception" << std::endl;
    }
    // Deleting runs the instance's own destructor, so it gets a handler of its own: it is outside
    // the try above.
    try {
        deleteInstance(data);
    } catch (...) {
        std::cerr << "caught unknown exception" << std::endl;
    }
}

} // namespace hm::ps
