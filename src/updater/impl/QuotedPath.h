#pragma once
// How the installer and the updater write a path in their diagnostics: its bytes in
// double quotes, with "&" before every inner double quote or "&", so that any name
// reads back unambiguously.

#include <filesystem>
#include <string>
#include <string_view>

namespace hm {

std::string quotedText(std::string_view text);
std::string quotedPath(const std::filesystem::path& path);

} // namespace hm
