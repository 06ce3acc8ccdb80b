#include "util/sourceTreePath.h"

#include <string_view>

namespace hm::util {

namespace {

// The root as the build names our files: this file's own name less its place in the
// tree.  Every file of one build is named the same way.
constexpr std::string_view kThisFile = __FILE__;
constexpr std::string_view kPlaceInTree = "src/util/sourceTreePath.cpp";
static_assert(kThisFile.ends_with(kPlaceInTree));
constexpr std::string_view kTreeRoot = kThisFile.substr(0, kThisFile.size() - kPlaceInTree.size());

} // namespace

const char* sourceTreePath(const char* file) noexcept
{
    if (kTreeRoot.empty() || std::string_view(file).substr(0, kTreeRoot.size()) != kTreeRoot)
        return file;
    return file + kTreeRoot.size();
}

} // namespace hm::util
