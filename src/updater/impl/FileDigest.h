#pragma once
// SHA-1 of a file, as the package rows store it.  Any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace hm {

// 40 lower-case hexadecimal digits; throws std::system_error when the file cannot be read.
std::string sha1OfFile(const std::filesystem::path& path);
// The same of an open file from where it stands; `name` goes into the error.
std::string sha1OfDescriptor(int fd, const std::string& name);

// Exactly 40 hexadecimal digits, either case.
bool isSha1Hex(std::string_view text);

// Equal digests, letter case ignored.
bool sameSha1(std::string_view a, std::string_view b);

} // namespace hm
