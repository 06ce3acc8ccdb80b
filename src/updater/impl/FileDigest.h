#pragma once
// SHA-1 of a file, as the package rows store it, and what a downloaded package must be
// beside its digest.  Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace hm {

// 40 lower-case hexadecimal digits; throws std::system_error when the file cannot be read.
std::string sha1OfFile(const std::filesystem::path& path);
// The same of an open file from where it stands; `name` goes into the error.
std::string sha1OfDescriptor(int fd, const std::string& name);

// Exactly 40 hexadecimal digits, either case.
bool isSha1Hex(std::string_view text);

// Equal digests, letter case ignored.
bool sameSha1(std::string_view a, std::string_view b);

// Why a downloaded package file (its status, links not followed) is not trusted even with
// the right digest: not a regular file, owned by a user other than this one or root, or
// writable by others, who could change it after the check.  Nothing when it is trusted.
std::optional<std::string> packageFileProblem(const struct stat& st);

} // namespace hm
