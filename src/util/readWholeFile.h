#pragma once
// The whole content of a file, bytes as they are, for small files a program reads at
// start (a recipe, a descriptor).  A file that cannot be opened throws
// std::runtime_error "cannot read <path>".  Any thread.

#include <string>

namespace hm::util {

std::string readWholeFile(const std::string& path);

} // namespace hm::util
