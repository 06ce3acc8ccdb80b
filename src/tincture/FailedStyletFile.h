#pragma once
// A stylet file that did not load, or loaded only in part, with the reason, for the
// editor to show.

#include <string>

namespace hm {

struct FailedStyletFile {
    std::string path;
    std::string message;
};

} // namespace hm
