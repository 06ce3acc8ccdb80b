#include "plugin/host/FilterToldMark.h"

#include <cstdlib>

namespace hm::ps {

namespace {

// In the process's environment: each plug-in keeps private copies of every static.
constexpr const char* kName = "HM_FILTER_TOLD";

} // namespace

void FilterToldMark::clear() { ::unsetenv(kName); }

void FilterToldMark::set() { ::setenv(kName, "1", 1); }

bool FilterToldMark::isSet() { return std::getenv(kName) != nullptr; }

} // namespace hm::ps
