#pragma once
// The whole content of a file, bytes as they are, for small files a program reads at
// start (a recipe, a descriptor), through the product's one open (util/RegularFile.h).
// Throws std::system_error "cannot open \"<path>\": <reason>" when the file cannot be
// opened or read or is not a regular file, and util::FileTooLarge past maxBytes.
// Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace hm::util {

inline constexpr std::size_t kMaxWholeFileBytes = std::size_t(64) << 20;

std::string readWholeFile(const std::string& path, std::size_t maxBytes = kMaxWholeFileBytes);

// The UTF-8 byte order mark some editors write first, which is no part of a text's first line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// text after its byte order mark, if it starts with one.
inline std::string_view withoutByteOrderMark(std::string_view text)
{
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

} // namespace hm::util
