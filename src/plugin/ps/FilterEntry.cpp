// The filter library's two exports, its entry and the properties the host lists it by,
// and the registration of its factory when the library is loaded.

#include "plugin/hostapi/HostCodes.h"
#include "plugin/hostapi/HostPluginProperties.h"
#include "plugin/ps/FilterPlugin.h"
#include "plugin/ps/QtPlugin.h"

namespace {

// Creates the filter's factory while the library loads and gives the host its two symbols.
// Constructing theRegistration hands a new MyFilterFactory to FilterPluginFactory, so a selector
// that comes in later through PluginMain finds a factory registered. PluginMain passes its four
// arguments on unchanged and leaves error handling to filterEntry.
struct Registration {
    Registration() { hm::ps::FilterPluginFactory::registerFactory(new hm::MyFilterFactory); }
    // Only when the library is unloaded.
    ~Registration() { delete hm::ps::FilterPluginFactory::registered(); }
} theRegistration;

// A stylet row's key is the first stylet key plus the row's number less one: "stylet 10" uses + 9.
const HostEventParameter kParameters[] = {
    {"recipe", HM_KEY_RECIPE, HOST_TYPE_OBJECT, 0x4000},
    {"stylet 1", HM_KEY_STYLET_TEXT_FIRST + 0, HOST_TYPE_TEXT, 0},
    {"stylet 2", HM_KEY_STYLET_TEXT_FIRST + 1, HOST_TYPE_TEXT, 0},
    {"stylet 3", HM_KEY_STYLET_TEXT_FIRST + 2, HOST_TYPE_TEXT, 0},
    {"stylet 4", HM_KEY_STYLET_TEXT_FIRST + 3, HOST_TYPE_TEXT, 0},
    {"stylet 5", HM_KEY_STYLET_TEXT_FIRST + 4, HOST_TYPE_TEXT, 0},
    {"stylet 6", HM_KEY_STYLET_TEXT_FIRST + 5, HOST_TYPE_TEXT, 0},
    {"stylet 7", HM_KEY_STYLET_TEXT_FIRST + 6, HOST_TYPE_TEXT, 0},
    {"stylet 8", HM_KEY_STYLET_TEXT_FIRST + 7, HOST_TYPE_TEXT, 0},
    {"stylet 9", HM_KEY_STYLET_TEXT_FIRST + 8, HOST_TYPE_TEXT, 0},
    {"stylet 10", HM_KEY_STYLET_TEXT_FIRST + 9, HOST_TYPE_TEXT, 0},
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, intptr_t* data,
                                                       int16_t* result)
{
    hm::ps::filterEntry(selector, record, data, result);
}

// A const at namespace scope has internal linkage in C++; without this extern declaration ahead of
// the definition the symbol would not be exported.
__attribute__((visibility("default"))) extern const HostPluginProperties hmPluginProperties;
// The last field is computed from the table, here 1 + 10 = 11 rows, so it follows when a row is
// added.
const HostPluginProperties hmPluginProperties = {
    HOST_KIND_FILTER,
    "Orvane",
    "Hollowmere",
    0x00040000,
    "PluginMain",
    "Hollowmere",
    "Hollowmere plug-ins",
    HM_EVENT_FILTER,
    "Orvane",
    HM_EVENT_FILTER,
    HM_EVENT_FILTER,
    HOST_TYPE_IMAGE_REFERENCE,
    0xB000,
    kParameters,
    sizeof kParameters / sizeof kParameters[0],
};

} // extern "C"
