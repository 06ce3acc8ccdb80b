#pragma once
// The whole content of a file, bytes as they are, for small files a program reads at
// start (a recipe, a descriptor), through the product's one open (util/RegularFile.h).
// Throws std::system_error "cannot open \"<path>\": <reason>" when the file cannot be
// opened or read or is not a regular file, and util::FileTooLarge past maxBytes.
// Any thread.

#include <cstddef>
#include <string>

namespace hm::util {

inline constexpr std::size_t kMaxWholeFileBytes = std::size_t(64) << 20;

std::string readWholeFile(const std::string& path, std::size_t maxBytes = kMaxWholeFileBytes);

} // namespace hm::util
